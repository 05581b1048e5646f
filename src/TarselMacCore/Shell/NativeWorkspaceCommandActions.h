#pragma once

#include <functional>

namespace TarselMacCore {

// What the workspace menu commands can do in one signed-in window; the window's shell publishes it.
struct NativeWorkspaceCommandActions {
    std::function<void()> showAssistant;
    std::function<void()> showWorkspace;
    std::function<void()> showBrowser;
    // The fleet search field (classic layout) or the palette (workbench).
    std::function<void()> focusFleetSearch;
    std::function<void()> showPalette;
    // The sheet that creates another agent.
    std::function<void()> showNewAgent;
    // The selected thread belongs to a teammate of the fleet.
    bool canShowBrowser = false;
};

} // namespace TarselMacCore
