#pragma once

namespace TarselMacCore {
class LiveSessionModel;
}

namespace TarselMac {

class SettingsWindow;

// Hands the "Engines" and "Tools (MCP)" tabs the signed-in account's clients, now and whenever the live
// session's account changes (none while signed out), and puts "Found on this computer" into the Account tab.
void linkEnginesAndTools(SettingsWindow *settings, TarselMacCore::LiveSessionModel *live);

} // namespace TarselMac
