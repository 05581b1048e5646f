/*
 * Holds the decisions around the embedded web view as free functions that keep no state between
 * calls, so they can be called in any order. An empty result means there is no sentence to show,
 * no cookie to set or no script to run. Navigations that decide does not cancel itself are judged
 * by TarselBotWebRoute.
 */
#include "TarselMacCore/WebBot/TarselBotWebPolicy.h"

#include "TarselMacCore/Transport/ZerezuvAccount.h"

#include <nlohmann/json.hpp>

namespace TarselMacCore::TarselBotWebPolicy {

using TarselBotWebRoute::Decision;

Decision decide(const QUrl &navigation, const QString &origin, Frame frame)
{
    const QString scheme = navigation.scheme().toLower();
    // A new window counts as top level, so these two schemes are cancelled there too, before the
    // route rules see the address.
    if (frame != Frame::sub && (scheme == u"data" || scheme == u"blob"))
        return Decision::cancel;
    return TarselBotWebRoute::decide(navigation, origin);
}

std::optional<QString> failureForStatus(int status)
{
    // A 302 gives nothing, while a 500 gives "The server answered 500."
    if (status < 400)
        return std::nullopt;
    if (status == 404)
        return QStringLiteral("This server doesn't have Tarsel Bot yet (") + TarselBotWebRoute::path +
               QStringLiteral(" returned 404).");
    return QStringLiteral("The server answered ") + QString::number(status) + u'.';
}

std::optional<QNetworkCookie> sessionCookie(const ZerezuvAccount &account, const QUrl &url)
{
    if (url.host().isEmpty() || !account.cookieIsSendable() || account.cookieName.isEmpty())
        return std::nullopt;
    // A name or value that would end the cookie early is refused, as the cookie store would refuse it.
    if (account.cookieName.contains(u';') || account.cookieValue.contains(u';'))
        return std::nullopt;
    QNetworkCookie cookie(account.cookieName.toUtf8(), account.cookieValue.toUtf8());
    cookie.setDomain(url.host());
    cookie.setPath(QStringLiteral("/"));
    cookie.setHttpOnly(true);
    cookie.setSecure(url.scheme().toLower() == u"https");
    return cookie;
}

std::optional<QString> nativeAppInfoScript(const QString &version, const QString &build)
{
    if (version.isEmpty() || build.isEmpty())
        return std::nullopt;
    // The JSON library escapes quotes and backslashes, so either text stays inside its string
    // literal in the script.
    nlohmann::json info = nlohmann::json::object();
    info["version"] = version.toStdString();
    info["build"] = build.toStdString();
    return QStringLiteral("window.tarselNativeAppInfo = ") + QString::fromStdString(info.dump()) + u';';
}

QString identity(const ZerezuvAccount &account, const QString &reload, bool reduceTransparency,
                 const std::optional<QString> &route)
{
    // A missing user or route leaves an empty part between its separators, so the other parts keep
    // their positions.
    return account.origin + u'|' + account.userID.value_or(QString()) + u'|' + reload + u'|' +
           (reduceTransparency ? QStringLiteral("true") : QStringLiteral("false")) + u'|' +
           route.value_or(QString());
}

} // namespace TarselMacCore::TarselBotWebPolicy
