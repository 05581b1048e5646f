// The workspace menu commands: which can be chosen for what a window offers, and what each one does then.
#include "TarselMacCore/Shell/WorkspaceCommandRules.h"

#include <gtest/gtest.h>

#include <optional>

using TarselMacCore::NativeWorkspaceCommandActions;
using TarselMacCore::WorkspaceCommand;
namespace Rules = TarselMacCore::WorkspaceCommandRules;

namespace {

// Actions that write down which one ran.
NativeWorkspaceCommandActions recording(QStringList &log, bool canShowBrowser)
{
    // Each callback holds a reference to the caller's log, so the log must outlive the returned
    // actions and their copies.
    NativeWorkspaceCommandActions actions;
    actions.showAssistant = [&log] { log.append(QStringLiteral("assistant")); };
    actions.showWorkspace = [&log] { log.append(QStringLiteral("workspace")); };
    actions.showBrowser = [&log] { log.append(QStringLiteral("browser")); };
    actions.focusFleetSearch = [&log] { log.append(QStringLiteral("fleetSearch")); };
    actions.showPalette = [&log] { log.append(QStringLiteral("palette")); };
    actions.showNewAgent = [&log] { log.append(QStringLiteral("newAgent")); };
    // showBrowser is set even when this is false, so a run that ignored the flag would show up in
    // the log.
    actions.canShowBrowser = canShowBrowser;
    return actions;
}

// With none no actions are offered at all; the other two offer the same callbacks and differ only
// in canShowBrowser.
enum class Window { none, roomSelected, teammateSelected };

// One command in one window state, with whether it is enabled and the single log entry it should
// leave; an empty effect means no entry.
struct Case {
    WorkspaceCommand command;
    Window window;
    bool enabled;
    // What choosing it does: an action of the shell, "open:routines", or nothing.
    QString effect;
};

} // namespace

TEST(WorkspaceCommandRules, EachCommandIsEnabledAndActsAsItsWindowAllows)
{
    // Routines is the one command here that works without a window, since it goes through the open
    // callback and not the actions. Browser preview needs a selected teammate: with a room
    // selected it is disabled and does nothing.
    const Case cases[] = {
        {WorkspaceCommand::newAgent, Window::none, false, {}},
        {WorkspaceCommand::newAgent, Window::roomSelected, true, QStringLiteral("newAgent")},
        {WorkspaceCommand::searchFleet, Window::none, false, {}},
        {WorkspaceCommand::searchFleet, Window::roomSelected, true, QStringLiteral("fleetSearch")},
        {WorkspaceCommand::goTo, Window::none, false, {}},
        {WorkspaceCommand::goTo, Window::roomSelected, true, QStringLiteral("palette")},
        {WorkspaceCommand::askTarsel, Window::none, false, {}},
        {WorkspaceCommand::askTarsel, Window::roomSelected, true, QStringLiteral("assistant")},
        {WorkspaceCommand::workspace, Window::none, false, {}},
        {WorkspaceCommand::workspace, Window::teammateSelected, true, QStringLiteral("workspace")},
        {WorkspaceCommand::browserPreview, Window::none, false, {}},
        {WorkspaceCommand::browserPreview, Window::roomSelected, false, {}},
        {WorkspaceCommand::browserPreview, Window::teammateSelected, true, QStringLiteral("browser")},
        {WorkspaceCommand::routines, Window::none, true, QStringLiteral("open:routines")},
        {WorkspaceCommand::routines, Window::teammateSelected, true, QStringLiteral("open:routines")},
    };
    for (const Case &c : cases) {
        // A fresh log for each case keeps an earlier effect from counting here. It is declared
        // before the actions that refer to it, so it is destroyed after them.
        QStringList log;
        std::optional<NativeWorkspaceCommandActions> actions;
        if (c.window != Window::none)
            actions = recording(log, c.window == Window::teammateSelected);
        // No window is passed as a null pointer; otherwise it points into the optional above,
        // which lives until the end of this pass.
        const NativeWorkspaceCommandActions *offered = actions ? &*actions : nullptr;
        // Called at once to build the failure text, such as "Search Fleet / window 0" for no
        // window. A command absent from the items shows as "?".
        const auto name = [&] {
            for (const auto &item : Rules::items()) {
                if (item.command == c.command)
                    return item.title.toStdString() + " / window " + std::to_string(int(c.window));
            }
            return std::string("?");
        }();
        EXPECT_EQ(Rules::enabled(c.command, offered), c.enabled) << name;
        // Run is called for disabled commands too, so the rules must hold back the effect
        // themselves and not rely on the menu being greyed out.
        Rules::run(c.command, offered,
                   [&log](const QString &id) { log.append(QStringLiteral("open:") + id); });
        // Comparing the whole list also catches an action that runs twice or a second one that
        // runs beside it.
        EXPECT_EQ(log, c.effect.isEmpty() ? QStringList{} : QStringList{c.effect}) << name;
    }
}

TEST(WorkspaceCommandRules, TheMenusListTheirItemsInOrderWithCtrlKeys)
{
    QStringList lines;
    for (const auto &item : Rules::items())
        lines.append(item.menu + QLatin1Char('|') + item.title + QLatin1Char('|') + item.key);
    // Each line joins menu, title and key, so a moved item, a changed title or a changed shortcut
    // fails here. The key text carries no Ctrl: New Agent is compared as Shift+N.
    EXPECT_EQ(lines,
              (QStringList{QString::fromUtf8("File|New Agent\u2026|Shift+N"), "Edit|Search Fleet|F",
                           QString::fromUtf8("Edit|Go to or Search\u2026|K"), "Navigate|Ask Tarsel|1",
                           "Navigate|Workspace|2", "Navigate|Browser preview|3", "Navigate|Routines|4"}));
    // A single ellipsis character, not three dots.
    for (const auto &item : Rules::items())
        EXPECT_FALSE(item.title.contains(QStringLiteral("..."))) << item.title.toStdString();
}
