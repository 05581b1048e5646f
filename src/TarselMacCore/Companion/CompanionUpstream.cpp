/*
 * Derives the server the companion should follow from the signed-in account, and the credential
 * line handed to it. The origin is validated, limited to remote https hosts and rebuilt from its
 * parts, so only scheme, host and port survive. The cookie travels separately in the credential
 * line, while the debug output goes through description.
 */
#include "TarselMacCore/Companion/CompanionUpstream.h"

#include "TarselMacCore/Transport/ServerOrigin.h"

#include <QDebug>

#include <nlohmann/json.hpp>

namespace TarselMacCore {

QString CompanionUpstream::description() const
{
    return QStringLiteral("CompanionUpstream(%1)").arg(origin);
}

QDebug operator<<(QDebug debug, const CompanionUpstream &upstream)
{
    // Restores the stream's quoting when the function ends, so noquote does not affect what the
    // caller prints next.
    QDebugStateSaver saver(debug);
    debug.noquote() << upstream.description();
    return debug;
}

bool CompanionUpstream::isLoopback(const QString &host)
{
    QStringView bare(host);
    while (bare.startsWith(u'['))
        bare = bare.sliced(1);
    while (bare.endsWith(u']'))
        bare.chop(1);
    if (bare == u"localhost" || bare.endsWith(u".localhost") || bare == u"::1")
        return true;
    if (!bare.startsWith(u"127."))
        return false;
    const QList<QStringView> parts = bare.split(u'.');
    return parts.size() == 4 &&
           std::none_of(parts.begin(), parts.end(), [](QStringView part) { return part.isEmpty(); });
}

std::optional<CompanionUpstream> CompanionUpstream::following(const std::optional<ZerezuvAccount> &account)
{
    if (!account)
        return std::nullopt;
    const std::optional<ServerOrigin> origin = ServerOrigin::validated(account->origin);
    if (!origin || origin->url.host().isEmpty())
        return std::nullopt;
    const QString host = origin->url.host();
    if (origin->url.scheme().toLower() != u"https" || isLoopback(host.toLower()))
        return std::nullopt;
    if (account->cookieName.isEmpty() || account->cookieValue.isEmpty())
        return std::nullopt;
    // QUrl::host() gives an IPv6 address without brackets, so they are put back before a port can
    // follow.
    QString rebuilt = QStringLiteral("https://") + (host.contains(u':') ? u'[' + host + u']' : host);
    // QUrl reports -1 when the origin names no port; the rebuilt text then has none either.
    if (origin->url.port() != -1)
        rebuilt += u':' + QString::number(origin->url.port());
    return CompanionUpstream{rebuilt, account->cookieName, account->cookieValue};
}

std::optional<QByteArray> companionUpstreamCredentialLine(const std::optional<CompanionUpstream> &upstream)
{
    if (!upstream)
        return std::nullopt;
    try {
        // nlohmann's object keeps its keys sorted, so "cookieName" comes first.
        const nlohmann::json line = {{"cookieName", upstream->cookieName.toStdString()},
                                     {"cookieValue", upstream->cookieValue.toStdString()}};
        // dump() escapes line feeds inside the values, so the one appended here is the only one
        // and marks the end of the line.
        return QByteArray::fromStdString(line.dump()) + '\n';
    } catch (const nlohmann::json::exception &) {
        return std::nullopt;
    }
}

} // namespace TarselMacCore
