#pragma once

#include "TarselMacCore/Shell/NativeWorkspaceCommandActions.h"

#include <QString>

#include <functional>
#include <vector>

namespace TarselMacCore {

// The workspace commands of a window's menu bar, in menu order.
enum class WorkspaceCommand { newAgent, searchFleet, goTo, askTarsel, workspace, browserPreview, routines };

struct WorkspaceCommandItem {
    WorkspaceCommand command;
    // "File", "Edit" or "Navigate".
    QString menu;
    QString title;
    // The key that goes with Ctrl ("F", "K", "1", "Shift+N" …).
    QString key;
    QString objectName;
};

namespace WorkspaceCommandRules {

const std::vector<WorkspaceCommandItem> &items();

// Whether the item can be chosen in a window whose shell offers these actions (none: no signed-in shell).
bool enabled(WorkspaceCommand command, const NativeWorkspaceCommandActions *actions);

// Runs the command against what the window offers at the moment of choosing: without actions only
// Routines acts, which opens its window by the identifier "routines".
void run(WorkspaceCommand command, const NativeWorkspaceCommandActions *actions,
         const std::function<void(const QString &)> &openWindow);

} // namespace WorkspaceCommandRules

} // namespace TarselMacCore
