/*
 * Turns the process arguments into one launch mode and derives from it what a start may do. A
 * local demo, for instance, opens the demo and registers the hot key, but does not share drawing
 * contexts.
 */
#include "TarselMac/Window/TarselMacLaunchMode.h"

#include "Platform/Preferences.h"
#include "TarselMacCore/Shell/AppMode.h"

namespace TarselMac {

TarselMacLaunchMode launchModeFromArguments(const QStringList &arguments)
{
    // Tested first, which gives it precedence over the demo argument.
    if (arguments.contains(QLatin1String(LaunchModeArguments::launchCheckArgument), Qt::CaseSensitive))
        return TarselMacLaunchMode::launchCheck;
    if (arguments.contains(QLatin1String(LaunchModeArguments::localDemoArgument), Qt::CaseSensitive))
        return TarselMacLaunchMode::localDemo;
    return TarselMacLaunchMode::live;
}

bool opensDemo(TarselMacLaunchMode mode)
{
    // The launch check opens the demo too, not just the local demo mode.
    return mode != TarselMacLaunchMode::live;
}

bool registersSummonHotkey(TarselMacLaunchMode mode)
{
    return mode != TarselMacLaunchMode::launchCheck;
}

bool discoversLocalServiceLayout(TarselMacLaunchMode mode)
{
    return registersSummonHotkey(mode);
}

bool sharesDrawingContextsAtStart(TarselMacLaunchMode mode, const Platform::Preferences &preferences)
{
    // The stored mode is read only for a live start; the other modes answer false without touching
    // the preferences.
    return mode == TarselMacLaunchMode::live &&
           TarselMacCore::AppModes::fromStored(preferences.stringValue(
               TarselMacCore::AppModes::storageKey)) == TarselMacCore::AppMode::tarselBot;
}

} // namespace TarselMac
