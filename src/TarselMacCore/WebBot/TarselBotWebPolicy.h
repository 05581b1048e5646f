#pragma once

#include "TarselMacCore/Shell/TarselBotWebRoute.h"

#include <QNetworkCookie>
#include <QString>
#include <QUrl>

#include <optional>

namespace TarselMacCore {

struct ZerezuvAccount;

// The rules of the embedded web bot view that do not need the view: where a navigation goes, which
// answers end the load with a sentence, the session cookie, the scripts about this application.
namespace TarselBotWebPolicy {

// The web view gives up on a page that has not loaded in this time.
inline constexpr int loadTimeoutMs = 60'000;

// Where a navigation in the view goes. A page may make up its own content as a data: or blob: address;
// in a sub-frame that stays inside the page, but at the top of a window without an address bar it would
// stand in for the signed-in page, so there it is cancelled. about:blank stays allowed everywhere.
enum class Frame { main, sub, newWindow };
TarselBotWebRoute::Decision decide(const QUrl &navigation, const QString &origin, Frame frame);

// The sentence of a main-frame answer that ends the load, or nothing for a status below 400.
std::optional<QString> failureForStatus(int status);

// The account's session cookie for the address loaded: only the page's own host, path "/", HttpOnly,
// Secure only over https. Nothing for an address without host or a cookie that could not be sent.
std::optional<QNetworkCookie> sessionCookie(const ZerezuvAccount &account, const QUrl &url);

// "window.tarselNativeAppInfo = {...};" with this build's version and build number; nothing when either
// is empty.
std::optional<QString> nativeAppInfoScript(const QString &version, const QString &build);

// What decides that the web view must be made anew: server, user, "Try again", the reduce-transparency
// setting and the route. Nothing else reloads the page.
QString identity(const ZerezuvAccount &account, const QString &reload, bool reduceTransparency,
                 const std::optional<QString> &route);

} // namespace TarselBotWebPolicy

} // namespace TarselMacCore
