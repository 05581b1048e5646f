#pragma once

#include "TarselMac/Navigation/TarselBotPageMaker.h"
#include "TarselMac/Window/TarselMacLaunchMode.h"

#include <QString>

namespace Platform {
class Preferences;
}

namespace TarselMac {

// The web bot mode's page from a module loaded on first use. The page embeds the browser engine, whose
// libraries (and the drawing context it makes) take tens of megabytes; the application maps them only
// when the web bot view first opens, not at start. `modulePath` is absolute or relative to the
// application's folder. Where the module cannot be loaded, the mode shows its placeholder and the reason
// is logged.
TarselBotPageMaker::Maker tarselBotPageModule(const QString &modulePath);

// Whether the application sets Qt::AA_ShareOpenGLContexts before its application object, so that the
// browser engine draws through the graphics processor in a context shared with the windows: only for a live
// start whose stored mode shows the web bot, where the engine is loaded at start anyway. The context (and
// the drawing library it brings, tens of megabytes) would otherwise cost every start; a view opened later
// in the run draws its pages without it. Qt takes the attribute only before the application object.
bool sharesDrawingContextsAtStart(TarselMacLaunchMode mode, const Platform::Preferences &preferences);

} // namespace TarselMac
