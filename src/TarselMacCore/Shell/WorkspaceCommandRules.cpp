/*
 * Describes the workspace menu as data and decides for each command whether it is available and
 * what it runs. items() supplies the entries, enabled() judges a command by the window's actions,
 * and run() asks enabled() again before it calls one. A null actions pointer means no window
 * offers any, which leaves only the routines command available.
 */
#include "TarselMacCore/Shell/WorkspaceCommandRules.h"

namespace TarselMacCore::WorkspaceCommandRules {

const std::vector<WorkspaceCommandItem> &items()
{
    // Built on the first call and kept until the program ends, so callers may hold on to the
    // reference.
    static const std::vector<WorkspaceCommandItem> list{
        {WorkspaceCommand::newAgent, QStringLiteral("File"), QStringLiteral("New Agent…"),
         QStringLiteral("Shift+N"), QStringLiteral("menu.newAgent")},
        {WorkspaceCommand::searchFleet, QStringLiteral("Edit"), QStringLiteral("Search Fleet"),
         QStringLiteral("F"), QStringLiteral("menu.searchFleet")},
        {WorkspaceCommand::goTo, QStringLiteral("Edit"), QStringLiteral("Go to or Search…"),
         QStringLiteral("K"), QStringLiteral("menu.goTo")},
        {WorkspaceCommand::askTarsel, QStringLiteral("Navigate"), QStringLiteral("Ask Tarsel"),
         QStringLiteral("1"), QStringLiteral("menu.askTarsel")},
        {WorkspaceCommand::workspace, QStringLiteral("Navigate"), QStringLiteral("Workspace"),
         QStringLiteral("2"), QStringLiteral("menu.workspace")},
        {WorkspaceCommand::browserPreview, QStringLiteral("Navigate"), QStringLiteral("Browser preview"),
         QStringLiteral("3"), QStringLiteral("menu.browserPreview")},
        {WorkspaceCommand::routines, QStringLiteral("Navigate"), QStringLiteral("Routines"),
         QStringLiteral("4"), QStringLiteral("menu.navigateRoutines")},
    };
    return list;
}

bool enabled(WorkspaceCommand command, const NativeWorkspaceCommandActions *actions)
{
    switch (command) {
    case WorkspaceCommand::routines:
        return true;
    case WorkspaceCommand::browserPreview:
        return actions && actions->canShowBrowser;
    // A command without a case of its own needs only a window that publishes actions.
    default:
        return actions != nullptr;
    }
}

void run(WorkspaceCommand command, const NativeWorkspaceCommandActions *actions,
         const std::function<void(const QString &)> &openWindow)
{
    // Handled before the check on actions, because this command opens a window of its own and must
    // work when actions is null.
    if (command == WorkspaceCommand::routines) {
        if (openWindow)
            openWindow(QStringLiteral("routines"));
        return;
    }
    // Past this point actions is not null, since enabled() returns false for a null pointer with
    // every command but routines. The cases below depend on that when they read its members.
    if (!enabled(command, actions))
        return;
    // Calling an empty std::function throws std::bad_function_call, so an action the window left
    // unset is skipped.
    const auto call = [](const std::function<void()> &action) {
        if (action)
            action();
    };
    switch (command) {
    case WorkspaceCommand::newAgent:
        call(actions->showNewAgent);
        break;
    case WorkspaceCommand::searchFleet:
        call(actions->focusFleetSearch);
        break;
    case WorkspaceCommand::goTo:
        call(actions->showPalette);
        break;
    case WorkspaceCommand::askTarsel:
        call(actions->showAssistant);
        break;
    case WorkspaceCommand::workspace:
        call(actions->showWorkspace);
        break;
    case WorkspaceCommand::browserPreview:
        call(actions->showBrowser);
        break;
    case WorkspaceCommand::routines:
        break;
    }
}

} // namespace TarselMacCore::WorkspaceCommandRules
