#pragma once

#include "TarselMacCore/Companion/CompanionStatus.h"
#include "TarselMacCore/LocalServices/LocalServices.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace TarselMacCore {

// What the "Companion" settings page shows for the published state: sentences and choices only, no widgets.
namespace CompanionPageRules {

struct StatusRow {
    enum class Tone { green, accent, secondary, red };
    QString title;
    QString detail;
    Tone tone = Tone::secondary;
    // The antenna without the slash (serving or starting), with it (off), or the attention sign.
    enum class Icon { antenna, antennaOff, attention };
    Icon icon = Icon::antennaOff;
    bool spinner = false;

    bool operator==(const StatusRow &) const = default;
};

StatusRow statusRow(const LocalServicePhase &phase);
// The switch shows the phase: on while starting or running.
bool switchIsOn(const LocalServicePhase &phase);
// The error notes of the first section, in order: a failure's text, then the companion error unless it
// repeats it.
QStringList errorNotes(const LocalServicePhase &phase, const std::optional<QString> &companionError);
// A text already shown as the failure or as the companion error.
bool isFailureShown(const QString &text, const LocalServicePhase &phase,
                    const std::optional<QString> &companionError);
// "Node v20.1.0, from your login shell".
QString nodeRuntimeSummary(const NodeRuntime &runtime);

// Whole seconds from `nowMs` to `expiresAtMs`, cut toward zero; 0 when past, and for an expiry that is not
// a finite number or lies out of reach.
qint64 secondsLeft(double expiresAtMs, qint64 nowMs);
// "Code may have expired", "Expires in 45s", "Expires in 2m 5s".
QString expiryText(qint64 seconds);
// "https://" + the first set of tailscale, lan and the first address + ":" + port; none without a host.
std::optional<QString> addressLine(const CompanionStatus &status);

// "Chats and approvals" for "approvals", else "Full access".
QString accessText(const CompanionDevice &device);
bool requiresRePair(const CompanionDevice &device);
bool canAllowFullAccess(const CompanionDevice &device);
bool canLimitAccess(const CompanionDevice &device);
// "<name> will lose access to this Mac." ("This device" without one).
QString unpairMessage(const std::optional<CompanionDevice> &device);

} // namespace CompanionPageRules

} // namespace TarselMacCore
