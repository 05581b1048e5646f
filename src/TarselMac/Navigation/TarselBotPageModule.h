#pragma once

#include "TarselMac/Navigation/TarselBotPageMaker.h"

#include <QString>

namespace TarselMac {

// The web bot mode's page from a module loaded on first use. The page embeds the browser engine, whose
// libraries (and the drawing context it makes) take tens of megabytes; the application maps them only
// when the web bot view first opens, not at start. `modulePath` is absolute or relative to the
// application's folder (or, for an installed program, to its private library folder). Where the module cannot
// be loaded, the mode shows its placeholder and the reason is logged.
TarselBotPageMaker::Maker tarselBotPageModule(const QString &modulePath);

} // namespace TarselMac
