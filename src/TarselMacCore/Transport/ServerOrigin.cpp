#include "TarselMacCore/Transport/ServerOrigin.h"

#include "ZuzodozizOrir/Net/UrlComponents.h"

namespace TarselMacCore {

using ZuzodozizOrir::UrlComponents;

std::optional<ServerOrigin> ServerOrigin::validated(QStringView text)
{
    // Judged on the text as written: QUrl would lower-case the host and rewrite shorthand addresses
    // such as "127.1" before any rule could see them.
    const std::optional<UrlComponents> parts = UrlComponents::split(text);
    if (!parts || !parts->host)
        return std::nullopt;
    const QString scheme = parts->scheme.toLower();
    const QString host = parts->host->toLower();
    if (host.isEmpty())
        return std::nullopt;
    // A part counts as present even when empty: a bare "?", "#" or "@" refuses the origin.
    if (parts->user || parts->password || parts->query || parts->fragment)
        return std::nullopt;
    if (!parts->path.isEmpty() && parts->path != u"/")
        return std::nullopt;
    const bool accepted = scheme == u"https" || (scheme == u"http" && UrlComponents::isLoopbackHost(host));
    if (!accepted)
        return std::nullopt;

    const QUrl url(text.toString(), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    return ServerOrigin{text.toString(), url};
}

bool ServerOrigin::isPlainHttp() const
{
    return url.scheme() == u"http";
}

QString ServerOrigin::host() const
{
    return url.host();
}

} // namespace TarselMacCore
