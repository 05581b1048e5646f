/*
 * Turns the service phase, the companion's status and its paired devices into the texts and
 * yes-or-no choices of the settings page. Each function computes its result from its arguments
 * alone and keeps no state, so the page can call them in any order and again after every change.
 * Some depend on each other's results: secondsLeft() feeds expiryText(), and the access functions
 * share one comparison so that label and choices agree. Sentences that name the Mac go through
 * PlatformWords::local().
 */
#include "TarselMacCore/LocalServices/CompanionPageRules.h"

#include "Platform/PlatformWords.h"

#include <cmath>

namespace TarselMacCore::CompanionPageRules {

// The last member of each row is the spinner, which turns only while starting or migrating.
// Stopped leaves the switch and takes the row at the end.
StatusRow statusRow(const LocalServicePhase &phase)
{
    using Kind = LocalServicePhase::Kind;
    switch (phase.kind) {
    case Kind::running:
        return {QStringLiteral("Ready to pair"),
                Platform::PlatformWords::local(QStringLiteral("This Mac is listening on port ") +
                                               QString::number(phase.port) + u'.'),
                StatusRow::Tone::green, StatusRow::Icon::antenna, false};
    case Kind::starting:
    case Kind::migrating:
        return {QStringLiteral("Starting companion\u2026"),
                QStringLiteral("Starting the local companion service."), StatusRow::Tone::accent,
                StatusRow::Icon::antenna, true};
    case Kind::failed:
        return {QStringLiteral("Companion needs attention"),
                QStringLiteral("The local connection could not start. See the error below."),
                StatusRow::Tone::red, StatusRow::Icon::attention, false};
    case Kind::stopped:
        break;
    }
    return {QStringLiteral("Companion is off"),
            Platform::PlatformWords::local(QStringLiteral("Turn it on to connect your phone to this Mac.")),
            StatusRow::Tone::secondary, StatusRow::Icon::antennaOff, false};
}

bool switchIsOn(const LocalServicePhase &phase)
{
    return phase.is(LocalServicePhase::Kind::running) || phase.isBusy();
}

QStringList errorNotes(const LocalServicePhase &phase, const std::optional<QString> &companionError)
{
    QStringList notes;
    if (phase.is(LocalServicePhase::Kind::failed))
        notes << phase.text;
    // The same failure can arrive both as the phase's text and as the companion error; comparing
    // the texts keeps it from being listed twice.
    if (companionError && !notes.contains(*companionError))
        notes << *companionError;
    return notes;
}

bool isFailureShown(const QString &text, const LocalServicePhase &phase,
                    const std::optional<QString> &companionError)
{
    // An empty companionError equals no text, not even an empty one, so it needs no separate
    // check.
    return (phase.is(LocalServicePhase::Kind::failed) && phase.text == text) || companionError == text;
}

QString nodeRuntimeSummary(const NodeRuntime &runtime)
{
    return QStringLiteral("Node ") + runtime.version.description() + QStringLiteral(", from ") +
           NodeRuntime::label(runtime.source);
}

qint64 secondsLeft(double expiresAtMs, qint64 nowMs)
{
    // For an expiry of 125900 ms and a present time of 1000 ms the difference is 124.9, cut to
    // 124. With 900 ms left the result is already 0, which expiryText() words as possibly expired.
    const double seconds = std::trunc(expiresAtMs / 1000.0 - double(nowMs) / 1000.0);
    // Beyond any real invitation, or not a number at all: treated as expired.
    if (!std::isfinite(seconds) || seconds <= 0 || seconds > 1e12)
        return 0;
    // The limits above also keep this conversion defined: a double outside the range of qint64
    // must not be cast.
    return qint64(seconds);
}

QString expiryText(qint64 seconds)
{
    if (seconds < 1)
        return QStringLiteral("Code may have expired");
    if (seconds < 60)
        return QStringLiteral("Expires in %1s").arg(seconds);
    // Minutes are not carried into hours: 125 gives "2m 5s" and 3600 gives "60m 0s".
    return QStringLiteral("Expires in %1m %2s").arg(seconds / 60).arg(seconds % 60);
}

// The first host that is set wins, even if the others are set too. The list is checked for being
// empty before its first entry is read.
std::optional<QString> addressLine(const CompanionStatus &status)
{
    std::optional<QString> host;
    if (status.tailscale)
        host = status.tailscale;
    else if (status.lan)
        host = status.lan;
    else if (status.addresses && !status.addresses->isEmpty())
        host = status.addresses->first();
    if (!host)
        return std::nullopt;
    return QStringLiteral("https://") + *host + u':' + QString::number(status.port);
}

// Any value other than "approvals" reads as full access, so an unfamiliar one is never shown as
// the narrower right.
QString accessText(const CompanionDevice &device)
{
    return device.access == QLatin1String("approvals") ? QStringLiteral("Chats and approvals")
                                                       : QStringLiteral("Full access");
}

bool requiresRePair(const CompanionDevice &device)
{
    return device.requiresRePair.value_or(false);
}

// At most one of this and canLimitAccess() holds for a device; both are false while it has to be
// paired again.
bool canAllowFullAccess(const CompanionDevice &device)
{
    return !requiresRePair(device) && device.access == QLatin1String("approvals");
}

bool canLimitAccess(const CompanionDevice &device)
{
    return !requiresRePair(device) && device.access != QLatin1String("approvals");
}

QString unpairMessage(const std::optional<CompanionDevice> &device)
{
    const QString name = device ? device->name : QStringLiteral("This device");
    // The device's name stays outside the call, so only the fixed words are adapted to the
    // platform.
    return name + Platform::PlatformWords::local(QStringLiteral(" will lose access to this Mac."));
}

} // namespace TarselMacCore::CompanionPageRules
