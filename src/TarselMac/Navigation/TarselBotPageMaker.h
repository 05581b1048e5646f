#pragma once

#include <functional>

class QWidget;

namespace TarselMacCore {
class LiveSessionModel;
}

namespace TarselMac {

class SystemAccessibility;

// How the web bot mode's page is made. The page embeds the browser engine, which only the application
// links: the application registers the maker before its first window. Where none is registered (tests of
// the other views), the page shows its placeholder.
struct TarselBotPageMaker {
    // The page for the signed-in account of `live` (following its changes); `makePlaceholder` gives what
    // shows while there is no page to load, and `leave` takes the window back to the native workspace.
    using Maker =
        std::function<QWidget *(TarselMacCore::LiveSessionModel *live, SystemAccessibility *accessibility,
                                std::function<QWidget *(QWidget *parent)> makePlaceholder,
                                std::function<void()> leave, QWidget *parent)>;
    static Maker &action();
};

} // namespace TarselMac
