#pragma once

#include <QStringList>
#include <QtGlobal>

namespace TarselMac {

// How the application was started, read from the process arguments.
enum class TarselMacLaunchMode { live, localDemo, launchCheck };

namespace LaunchModeArguments {
inline constexpr auto localDemoArgument = "--tarsel-demo";
inline constexpr auto launchCheckArgument = "--tarsel-launch-check";
inline constexpr auto launchCheckSentinel = "TARSEL_LAUNCH_OK";
} // namespace LaunchModeArguments

// Matching is exact and element by element; the launch check wins when both arguments are given.
TarselMacLaunchMode launchModeFromArguments(const QStringList &arguments);

// Whether a main window's demo flag starts set.
bool opensDemo(TarselMacLaunchMode mode);
// Whether hot keys, the notch poll, approval alerts and read-aloud are started.
bool registersSummonHotkey(TarselMacLaunchMode mode);
// Whether the local service files and the Node runtime are looked for; always equal to the above.
bool discoversLocalServiceLayout(TarselMacLaunchMode mode);

inline size_t qHash(TarselMacLaunchMode mode, size_t seed = 0) noexcept
{
    return ::qHash(static_cast<int>(mode), seed);
}

} // namespace TarselMac
