/*
 * Turns account, session and device values into display text, and puts the session and device
 * lists into display order. The functions keep no state between calls: today's date, the locale
 * and the time zone come in as arguments. Values the code does not recognise get a fixed fallback
 * wording instead of raising an error. Millisecond times go through dateTimeText, which reports an
 * unusable time as nullopt and leaves the substitute wording to its caller, as hostLine does.
 */
#include "TarselMacCore/AccountSettings/AccountSettingsRules.h"
#include "Platform/PlatformWords.h"

#include "TarselMacCore/Dates/LocaleDateText.h"
#include "ZuzodozizOrir/Time/Rfc3339.h"

#include <algorithm>
#include <cmath>

namespace TarselMacCore {

namespace AccountSettingsRules {

QString statusText(const ConnectionState &state)
{
    // There is no default case, so a compiler that checks enum switches can point out a newly
    // added kind; the return after the switch covers a value outside the listed ones.
    switch (state.kind) {
    case ConnectionState::Kind::signedOut:
        return QStringLiteral("Not connected");
    case ConnectionState::Kind::connecting:
        return QStringLiteral("Connecting");
    case ConnectionState::Kind::live:
        return QStringLiteral("Connected");
    case ConnectionState::Kind::degraded:
        return QStringLiteral("Reconnecting");
    case ConnectionState::Kind::failed:
        return QStringLiteral("Disconnected");
    }
    return QStringLiteral("Not connected");
}

Appearance appearanceFromStored(const QString &stored)
{
    if (stored == u"light")
        return Appearance::light;
    if (stored == u"dark")
        return Appearance::dark;
    return Appearance::system;
}

QString storedAppearance(Appearance appearance)
{
    // These words must stay the ones appearanceFromStored tests for: a word changed only here
    // would be read back as system.
    switch (appearance) {
    case Appearance::light:
        return QStringLiteral("light");
    case Appearance::dark:
        return QStringLiteral("dark");
    case Appearance::system:
        break;
    }
    return QStringLiteral("system");
}

std::optional<QString> identityKey(const std::optional<ZerezuvAccount> &account)
{
    if (!account)
        return std::nullopt;
    // A cookie value "abcdefghij" adds "abcdefgh" to the origin; a value shorter than eight
    // characters is taken whole.
    return account->origin + account->cookieValue.left(8);
}

QString buildVersion(const QString &version)
{
    return version.isEmpty() ? QStringLiteral("Development build") : version;
}

QString deviceName(const std::optional<QString> &userAgent)
{
    // A missing agent differs from an empty one: empty text matches no fragment below and ends as
    // "Web or app".
    if (!userAgent)
        return QStringLiteral("Unknown client");
    struct Guess {
        const char16_t *fragment;
        const char16_t *label;
    };
    // This desktop app's own installs send "tarsel-mac" on every platform; each label passes through
    // PlatformWords::local() so that this app's installs read as its platform's.
    static const Guess guesses[] = {
        {u"tarsel-mac", u"Tarsel for Mac"},
        {u"watchos", u"Apple Watch"},
        {u"ipad", u"iPad"},
        {u"iphone", u"iPhone"},
        {u"android", u"Android"},
        {u"windows nt", u"Windows"},
        {u"macintosh", u"Mac browser or app"},
        {u"mac os x", u"Mac browser or app"},
        {u"tarsel-cli", u"Tarsel CLI"},
    };
    // The first match wins, so a specific fragment must stand before a broader one that can occur
    // in the same agent: text holding both "iPad" and "Mac OS X" stops at "ipad".
    for (const Guess &guess : guesses) {
        if (userAgent->contains(QStringView(guess.fragment), Qt::CaseInsensitive))
            return Platform::PlatformWords::local(QString::fromUtf16(guess.label));
    }
    return QStringLiteral("Web or app");
}

QString sessionDate(const QString &text, const QDate &today, const QLocale &locale, const QTimeZone &zone)
{
    const std::optional<QDateTime> instant = ZuzodozizOrir::Rfc3339::parse(text);
    if (!instant)
        return QStringLiteral("unknown");
    // The day is taken in the given zone, so today must be a date in that same zone. 23:30 UTC on
    // 2 March is already 3 March at UTC+2, and reads "today" if today is 3 March. A future day
    // falls through to the formatted date.
    const QDate day = instant->toTimeZone(zone).date();
    if (day == today)
        return QStringLiteral("today");
    if (day == today.addDays(-1))
        return QStringLiteral("yesterday");
    return LocaleDateText::format(*instant, LocaleDateText::Skeleton::dayMonthYear, locale, zone);
}

QList<AccountSession> sortedSessions(QList<AccountSession> sessions)
{
    // Equal entries must compare false, as std::stable_sort requires; a >= in the last comparison
    // would break that.
    std::stable_sort(sessions.begin(), sessions.end(), [](const AccountSession &a, const AccountSession &b) {
        if (a.current != b.current)
            return a.current;
        // Plain text order: one server writes its times in one form, so later reads greater.
        return QString::compare(a.updatedAt, b.updatedAt, Qt::CaseSensitive) > 0;
    });
    return sessions;
}

std::optional<QString> dateTimeText(double milliseconds, const QLocale &locale, const QTimeZone &zone)
{
    // NaN compares false with every number, so without isfinite it would pass both range checks
    // and reach the integer cast below.
    if (!std::isfinite(milliseconds) || milliseconds <= 0)
        return std::nullopt;
    // Whole milliseconds; beyond QDateTime's range there is nothing to show.
    if (milliseconds > 253402300799000.0)
        return std::nullopt;
    // The cast drops any fraction of a millisecond, so 1500.9 becomes 1500.
    const QDateTime instant = QDateTime::fromMSecsSinceEpoch(qint64(milliseconds), QTimeZone::utc());
    return LocaleDateText::format(instant, u"yMMMdjm", locale, zone);
}

} // namespace AccountSettingsRules

namespace ZindaDeviceTexts {

QString hostLabel(const QString &hostKind)
{
    if (hostKind == u"macos")
        return QStringLiteral("Mac");
    if (hostKind == u"ios")
        return QStringLiteral("iPhone");
    return QStringLiteral("Unknown");
}

QString hostLine(const ZindaDevice &device, const QLocale &locale, const QTimeZone &zone)
{
    // A lastSeenAt of 0 gives nullopt, so the line ends in "time unavailable" rather than a date
    // in 1970.
    const std::optional<QString> seen = AccountSettingsRules::dateTimeText(device.lastSeenAt, locale, zone);
    return hostLabel(device.hostKind) + QStringLiteral(" host · Server last saw ") +
           seen.value_or(QStringLiteral("time unavailable"));
}

QString capabilitySummary(const QList<QString> &capabilities)
{
    if (capabilities.isEmpty())
        return QStringLiteral("No capabilities granted");
    QStringList labels;
    // Unknown names are kept, one label each, so the user sees how many there are: "status.read"
    // followed by two unknown names gives "Device status, Additional permission, Additional
    // permission".
    for (const QString &capability : capabilities) {
        if (capability == u"status.read")
            labels << QStringLiteral("Device status");
        else if (capability == u"audio.turn")
            labels << QStringLiteral("Audio turns");
        else if (capability == u"approval.respond")
            labels << QStringLiteral("Approval responses");
        else
            labels << QStringLiteral("Additional permission");
    }
    return QStringLiteral("Permissions: ") + labels.join(QStringLiteral(", "));
}

QString status(const ZindaDevice &device)
{
    return device.revokedAt ? QStringLiteral("Revoked") : QStringLiteral("Enrolled");
}

QList<ZindaDevice> sorted(QList<ZindaDevice> devices)
{
    // Only the presence of revokedAt picks the group. Its value is not compared, so revoked
    // devices are also ordered by creation, not by when they were revoked.
    std::stable_sort(devices.begin(), devices.end(), [](const ZindaDevice &a, const ZindaDevice &b) {
        if (a.revokedAt.has_value() != b.revokedAt.has_value())
            return !a.revokedAt.has_value();
        return a.createdAt > b.createdAt;
    });
    return devices;
}

} // namespace ZindaDeviceTexts

} // namespace TarselMacCore
