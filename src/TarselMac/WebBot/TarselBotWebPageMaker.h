#pragma once

#include <functional>

class QWidget;

namespace TarselMacCore {
class LiveSessionModel;
}

namespace TarselMac {

class SystemAccessibility;
class TarselBotNavigator;

// The hosted web bot view for the signed-in account of `live` (following its changes), over the process's
// preferences, the application's navigator and the desktop's default applications.
QWidget *makeTarselBotWebPage(TarselMacCore::LiveSessionModel *live, TarselBotNavigator *navigator,
                              SystemAccessibility *accessibility,
                              std::function<QWidget *(QWidget *)> makePlaceholder,
                              std::function<void()> leave, QWidget *parent);

} // namespace TarselMac

// The entry point of the web bot module, which the application loads the first time the web bot view opens
// (TarselBotPageModule): the browser engine is mapped into the process only from then on.
extern "C" QWidget *tarselMakeWebBotPage(TarselMacCore::LiveSessionModel *live,
                                         TarselMac::TarselBotNavigator *navigator,
                                         TarselMac::SystemAccessibility *accessibility,
                                         std::function<QWidget *(QWidget *)> *makePlaceholder,
                                         std::function<void()> *leave, QWidget *parent);
