#pragma once

namespace TarselMac {

// Registers the hosted web bot view as the web bot mode's page (TarselBotPageMaker), over the process's
// preferences, the shared navigator and the desktop's default applications.
void registerTarselBotWebPage();

} // namespace TarselMac
