#pragma once

#include "TarselMacCore/Accounts/AccountSession.h"
#include "TarselMacCore/Accounts/ZindaDevice.h"
#include "TarselMacCore/LiveSession/LiveSessionValues.h"
#include "TarselMacCore/Transport/ZerezuvAccount.h"

#include <QDate>
#include <QList>
#include <QLocale>
#include <QString>
#include <QTimeZone>

#include <optional>

namespace TarselMacCore {

// The texts and orders of the Account tab that do not depend on the server: the connection line, the
// stored appearance, the account's identity key, the session list and the Zinda device list.
namespace AccountSettingsRules {

inline constexpr auto appearanceKey = "com.tarsel.TarselMac.appearance";
inline constexpr auto workbenchLayoutKey = "com.tarsel.TarselMac.workbenchLayout";

// "Not connected", "Connecting", "Connected", "Reconnecting" or "Disconnected"; the state's own sentence
// is not part of it.
QString statusText(const ConnectionState &state);

// The stored appearance text as a choice: only "light" and "dark" (exactly) choose; anything else follows
// the system.
Appearance appearanceFromStored(const QString &stored);
QString storedAppearance(Appearance appearance);

// The server and the start of the session cookie: a new session of the same account on the same server
// usually gives a new key, a changed user id or cookie name does not. None while signed out.
std::optional<QString> identityKey(const std::optional<ZerezuvAccount> &account);

// The build's version, or "Development build" without one.
QString buildVersion(const QString &version);

// The kind of client a session's user agent names, tested in a fixed order so that an iPhone that also
// says "Mac OS X" reads as an iPhone.
QString deviceName(const std::optional<QString> &userAgent);
// "today", "yesterday", the abbreviated date, or "unknown" for a text that is not an internet date-time.
QString sessionDate(const QString &text, const QDate &today, const QLocale &locale = QLocale(),
                    const QTimeZone &zone = QTimeZone::systemTimeZone());
// This computer's session first, then the most recently active; ties keep the server's order.
QList<AccountSession> sortedSessions(QList<AccountSession> sessions);

// The date and time of a moment given in milliseconds, in the locale's abbreviated date and short time;
// none for a time that is not finite or not after 1970.
std::optional<QString> dateTimeText(double milliseconds, const QLocale &locale = QLocale(),
                                    const QTimeZone &zone = QTimeZone::systemTimeZone());

} // namespace AccountSettingsRules

namespace ZindaDeviceTexts {
// "Mac", "iPhone" or "Unknown".
QString hostLabel(const QString &hostKind);
// "Mac host · Server last saw Dec 3, 2026, 9:41 AM" (or "… time unavailable").
QString hostLine(const ZindaDevice &device, const QLocale &locale = QLocale(),
                 const QTimeZone &zone = QTimeZone::systemTimeZone());
// "No capabilities granted", or "Permissions: " and a label per entry in the server's order.
QString capabilitySummary(const QList<QString> &capabilities);
// "Enrolled" or "Revoked".
QString status(const ZindaDevice &device);
// Enrolled devices before revoked ones, each group newest first; ties keep the server's order.
QList<ZindaDevice> sorted(QList<ZindaDevice> devices);
} // namespace ZindaDeviceTexts

} // namespace TarselMacCore
