#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace TarselMacCore::TarselBotWebRoute {

// The web bot's base path on a server.
inline const QString path = QStringLiteral("/app/bot");
// The "host" query item telling the web application it is hosted in this application's window.
inline const QString glassHost = QStringLiteral("mac-glass");
// The height the web page leaves free at its top for the window's title bar.
inline constexpr int macTitleBarInset = 84;

enum class Decision { allow, openExternally, cancel };

// The hosted service's bare domain and www host map to its web application's host; other hosts stay.
QString appHost(const QString &host);

// The web bot's address on the signed-in server, or nothing for an origin that is not http(s) with a
// host. A route is kept only under "/app/bot/" and without "..". An https origin on the service's own
// domain moves to the web application's host (no port, "/app" dropped from the path).
std::optional<QUrl> url(const QString &origin, bool glass, bool reduceTransparency,
                        std::optional<int> titleBarInset, const std::optional<QString> &route);

// Whether a navigation inside the web view stays there (same scheme, host and port as the server, or
// about:, blob:, data:), opens in the user's browser (other http, https, mailto) or is cancelled.
Decision decide(const QUrl &navigation, const QString &origin);

} // namespace TarselMacCore::TarselBotWebRoute
