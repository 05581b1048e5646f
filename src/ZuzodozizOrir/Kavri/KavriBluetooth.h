#pragma once

#include <QString>

#include <optional>

namespace ZuzodozizOrir {

// A host's Bluetooth readiness as a phone host sees it, with what it shows when it is a problem.
enum class KavriBluetooth { notAsked, denied, restricted, poweredOff, unsupported, starting, ready };

namespace KavriBluetoothText {
std::optional<QString> problemTitle(KavriBluetooth bluetooth);
std::optional<QString> problemDetail(KavriBluetooth bluetooth);
// The remedy lies in the application's own page of the system settings.
bool opensAppSettings(KavriBluetooth bluetooth);
} // namespace KavriBluetoothText

// When a phone host offers to set up a board.
namespace KavriSetupPrompt {
inline const QString dismissedKey = QStringLiteral("com.tarsel.companion.kavri.setupPromptDismissed");
bool shouldShow(bool hasPaired, bool dismissed, bool connected, KavriBluetooth bluetooth);
} // namespace KavriSetupPrompt

} // namespace ZuzodozizOrir
