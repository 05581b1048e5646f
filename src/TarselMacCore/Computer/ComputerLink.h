#pragma once

#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

namespace Platform {
class Preferences;
}

namespace TarselMacCore {

// One link request: a one-time code in the form "XXXX-XXXX" and the origin of the service that issued it.
struct ComputerLinkRequest {
    QString code;
    QUrl api;

    const QString &id() const { return code; }
    bool operator==(const ComputerLinkRequest &) const = default;
};

// The rules of linking this computer to an account: link URLs ("tarsel://link?code=…&api=…"), the origin
// rule, the code's alphabet and normal form, and the machine id and name sent with a link.
namespace ComputerLink {

inline constexpr auto machineIdKey = "com.tarsel.TarselMac.computerMachineId";

QString scheme();
// The service's API origin, used when a link names none.
QUrl defaultAPI();
// The hosted web app's bot page.
QUrl webAppURL();
QString confirmTitle();
QString confirmMessage();

// Upper-cased, white space and "-" dropped; then exactly 8 characters of A-Z without I and O and 2-9,
// written as 4, "-", 4. Nothing otherwise: a wrong sign is refused, never corrected.
std::optional<QString> normalize(const QString &code);
// https with any host, or http with "localhost" or "127.0.0.1" as written; only scheme, host and port kept.
std::optional<QUrl> origin(const std::optional<QString> &text);
std::optional<ComputerLinkRequest> parse(const QUrl &url);
// The stored machine id when it has more than 7 characters; else a new "mac-" + lower-case UUID, stored.
QString machineId(Platform::Preferences &defaults);
// This computer's name as people know it, trimmed and cut to 80 characters; "My computer" when none.
QString macName();
// The same rule over a name the system gave.
QString macName(const std::optional<QString> &systemName);

} // namespace ComputerLink

} // namespace TarselMacCore
