#pragma once

#include <functional>

class QWidget;

namespace TarselMacCore {
class LiveSessionModel;
}

namespace TarselMac {

class SystemAccessibility;
class TarselBotNavigator;

// How the web bot mode's page is made. The page embeds the browser engine, which only the application
// links: the application hands its maker down to the windows. Where there is none (tests of the other
// views), the page shows its placeholder.
struct TarselBotPageMaker {
    // The page for the signed-in account of `live` (following its changes) and where `navigator` asks it
    // to go; `makePlaceholder` gives what shows while there is no page to load, and `leave` takes the
    // window back to the native workspace.
    using Maker = std::function<QWidget *(TarselMacCore::LiveSessionModel *live,
                                          TarselBotNavigator *navigator, SystemAccessibility *accessibility,
                                          std::function<QWidget *(QWidget *parent)> makePlaceholder,
                                          std::function<void()> leave, QWidget *parent)>;
};

// What the application hands every window for the web bot mode: the page's maker and its one navigator.
struct TarselBotPage {
    TarselBotPageMaker::Maker make;
    TarselBotNavigator *navigator = nullptr;
};

} // namespace TarselMac
