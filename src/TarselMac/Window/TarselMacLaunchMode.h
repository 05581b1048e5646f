#pragma once

#include <QStringList>
#include <QtGlobal>

namespace Platform {
class Preferences;
}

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

// Whether the application sets Qt::AA_ShareOpenGLContexts before its application object, so that the
// browser engine draws through the graphics processor in a context shared with the windows: only for a live
// start whose stored mode shows the web bot, where the engine is loaded at start anyway. The context (and
// the drawing library it brings, tens of megabytes) would otherwise cost every start; a view opened later
// in the run draws its pages without it. Qt takes the attribute only before the application object.
bool sharesDrawingContextsAtStart(TarselMacLaunchMode mode, const Platform::Preferences &preferences);

inline size_t qHash(TarselMacLaunchMode mode, size_t seed = 0) noexcept
{
    return ::qHash(static_cast<int>(mode), seed);
}

} // namespace TarselMac
