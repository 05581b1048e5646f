/*
 * Builds the address the web view loads and judges where it may navigate afterwards. Both sides
 * share mappedHost: url() may move an https origin to the web application's host, and decide()
 * must then accept that host as the server's own. Origins are parsed strictly, and one that cannot
 * be parsed yields no address and cancels every navigation.
 */
#include "TarselMacCore/Shell/TarselBotWebRoute.h"

#include "Platform/TarselDeployment.h"

#include <QUrlQuery>

namespace TarselMacCore::TarselBotWebRoute {

namespace {

std::optional<QString> mappedHost(const QString &host)
{
    const QString lower = host.toLower();
    if (lower == Platform::TarselDeployment::bareDomain() || lower == Platform::TarselDeployment::wwwHost())
        return Platform::TarselDeployment::webAppHost();
    return std::nullopt;
}

std::optional<int> effectivePort(const QUrl &url, const QString &scheme)
{
    if (url.port() != -1)
        return url.port();
    if (scheme == u"https")
        return 443;
    if (scheme == u"http")
        return 80;
    return std::nullopt;
}

} // namespace

QString appHost(const QString &host)
{
    return mappedHost(host).value_or(host);
}

std::optional<QUrl> url(const QString &origin, bool glass, bool reduceTransparency,
                        std::optional<int> titleBarInset, const std::optional<QString> &route)
{
    QUrl components(origin, QUrl::StrictMode);
    if (!components.isValid())
        return std::nullopt;
    const QString scheme = components.scheme().toLower();
    if (scheme != u"http" && scheme != u"https")
        return std::nullopt;
    if (components.host().isEmpty())
        return std::nullopt;
    // The slash is part of the test, so "/app/bot/x" passes while "/app/bottle" falls back to the
    // base path.
    QString chosen =
        route && route->startsWith(path + u'/') && !route->contains(QStringLiteral("..")) ? *route : path;
    if (scheme == u"https") {
        if (const std::optional<QString> host = mappedHost(components.host())) {
            components.setHost(*host);
            components.setPort(-1);
            // Drops the four characters of "/app": "/app/bot/x" becomes "/bot/x". An http origin
            // skips this block and keeps its host, port and full path.
            chosen = chosen.mid(4);
        }
    }
    components.setPath(chosen);
    components.setQuery(QString()); // a null text removes the query, "?" included
    if (glass) {
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("host"), glassHost);
        if (reduceTransparency)
            query.addQueryItem(QStringLiteral("solid"), QStringLiteral("1"));
        if (titleBarInset)
            query.addQueryItem(QStringLiteral("inset"), QString::number(*titleBarInset));
        components.setQuery(query);
    }
    components.setFragment(QString());
    return components;
}

Decision decide(const QUrl &navigation, const QString &origin)
{
    const QUrl server(origin, QUrl::StrictMode);
    if (!server.isValid() || !navigation.isValid())
        return Decision::cancel;
    const QString scheme = navigation.scheme().toLower();
    // Decided before the host comparison, because such addresses usually have no host and would
    // otherwise be cancelled.
    if (scheme == u"about" || scheme == u"blob" || scheme == u"data")
        return Decision::allow;
    const QString serverHost = server.host().toLower();
    const QString host = navigation.host().toLower();
    // The mapped host counts only for https, the same condition under which url() changes the
    // host.
    const bool sameHost = host == serverHost || (scheme == u"https" && mappedHost(serverHost) == host);
    const QString serverScheme = server.scheme().toLower();
    if (!serverScheme.isEmpty() && serverScheme == scheme && sameHost &&
        effectivePort(server, serverScheme) == effectivePort(navigation, scheme))
        return Decision::allow;
    if (scheme == u"http" || scheme == u"https" || scheme == u"mailto")
        return Decision::openExternally;
    return Decision::cancel;
}

} // namespace TarselMacCore::TarselBotWebRoute
