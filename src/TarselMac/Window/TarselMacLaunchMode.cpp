#include "TarselMac/Window/TarselMacLaunchMode.h"

namespace TarselMac {

TarselMacLaunchMode launchModeFromArguments(const QStringList &arguments)
{
    if (arguments.contains(QLatin1String(LaunchModeArguments::launchCheckArgument), Qt::CaseSensitive))
        return TarselMacLaunchMode::launchCheck;
    if (arguments.contains(QLatin1String(LaunchModeArguments::localDemoArgument), Qt::CaseSensitive))
        return TarselMacLaunchMode::localDemo;
    return TarselMacLaunchMode::live;
}

bool opensDemo(TarselMacLaunchMode mode)
{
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

} // namespace TarselMac
