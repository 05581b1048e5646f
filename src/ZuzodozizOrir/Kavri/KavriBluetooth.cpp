/*
 * Decides what a phone host shows for each Bluetooth state and whether it offers to set up a
 * board. The title and detail functions sort the states alike, so a state has both texts or
 * neither.
 */
#include "ZuzodozizOrir/Kavri/KavriBluetooth.h"

namespace ZuzodozizOrir {

std::optional<QString> KavriBluetoothText::problemTitle(KavriBluetooth bluetooth)
{
    switch (bluetooth) {
    case KavriBluetooth::denied:
        return QStringLiteral("Bluetooth is off for Tarsel");
    case KavriBluetooth::restricted:
        return QStringLiteral("Bluetooth is restricted");
    case KavriBluetooth::poweredOff:
        return QStringLiteral("Bluetooth is off");
    case KavriBluetooth::unsupported:
        return QStringLiteral("Bluetooth isn't available");
    // These states are listed instead of using a default, so that a compiler with switch warnings
    // points out a newly added state.
    case KavriBluetooth::notAsked:
    case KavriBluetooth::starting:
    case KavriBluetooth::ready:
        break;
    }
    return std::nullopt;
}

std::optional<QString> KavriBluetoothText::problemDetail(KavriBluetooth bluetooth)
{
    switch (bluetooth) {
    case KavriBluetooth::denied:
        return QStringLiteral("To find your Kavri, allow Bluetooth for Tarsel in Settings.");
    case KavriBluetooth::restricted:
        return QStringLiteral("Screen Time or a device profile is blocking Bluetooth on this iPhone.");
    case KavriBluetooth::poweredOff:
        return QStringLiteral("Turn on Bluetooth in Control Center or Settings.");
    case KavriBluetooth::unsupported:
        return QStringLiteral("This device can't connect to Tarsel Kavri.");
    case KavriBluetooth::notAsked:
    case KavriBluetooth::starting:
    case KavriBluetooth::ready:
        break;
    }
    return std::nullopt;
}

bool KavriBluetoothText::opensAppSettings(KavriBluetooth bluetooth)
{
    return bluetooth == KavriBluetooth::denied;
}

// One earlier pairing, dismissal or live connection is enough to hide the offer. Problems the user
// can fix, such as poweredOff, don't hide it; unsupported does, because such a device can't
// connect to a board.
bool KavriSetupPrompt::shouldShow(bool hasPaired, bool dismissed, bool connected, KavriBluetooth bluetooth)
{
    return !hasPaired && !dismissed && !connected && bluetooth != KavriBluetooth::unsupported;
}

} // namespace ZuzodozizOrir
