#pragma once

#include <functional>

namespace TarselMac {

// The action that opens the main window, registered by the menu-bar label when it is first shown; the
// summon controller and the web-bot navigator call it when set.
struct MainWindowOpener {
    static std::function<void()> &action();
};

} // namespace TarselMac
