#pragma once

namespace TarselMacCore {
class LiveSessionModel;
class NativeModelProvidersSection;
} // namespace TarselMacCore

namespace TarselMac {

class SettingsWindow;

// Hands the "Engines" and "Tools (MCP)" tabs and the Local server tab's vault the signed-in account's
// clients, now and whenever the live session's account changes (none while signed out), and puts "Found on
// this computer" into the Account tab, over the providers section the tab already shows (that section's own
// view loads it when shown), then the account's "Usage" and "Feedback" sections, loaded as they are made.
void linkEnginesAndTools(SettingsWindow *settings, TarselMacCore::LiveSessionModel *live,
                         TarselMacCore::NativeModelProvidersSection *providers);

} // namespace TarselMac
