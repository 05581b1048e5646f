#include "TarselMac/Shell/NativeWorkspaceCommands.h"

#include "TarselMac/Shell/LiveShellView.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

namespace TarselMac {

using TarselMacCore::NativeWorkspaceCommandActions;

NativeWorkspaceCommands::NativeWorkspaceCommands(QWidget *window, QMenuBar *bar, WorkspaceCommandsHub *hub,
                                                 std::function<void(const QString &)> openWindow)
    : QObject(bar)
    , m_window(window)
{
    auto add = [this](QMenu *menu, const QString &title, const QString &name, QKeySequence shortcut,
                      std::function<void(const NativeWorkspaceCommandActions &)> call) {
        QAction *action = menu->addAction(title);
        action->setObjectName(name);
        action->setShortcut(shortcut);
        QObject::connect(action, &QAction::triggered, this, [this, call] { run(call); });
        m_shellActions.append(action);
        m_all.append(action);
        return action;
    };
    QMenu *edit = bar->addMenu(QStringLiteral("Edit"));
    edit->setObjectName(QStringLiteral("menu.edit"));
    add(edit, QStringLiteral("Search Fleet"), QStringLiteral("menu.searchFleet"),
        QKeySequence(Qt::CTRL | Qt::Key_F),
        [](const NativeWorkspaceCommandActions &a) { a.focusFleetSearch(); });
    add(edit, QStringLiteral("Go to or Search…"), QStringLiteral("menu.goTo"),
        QKeySequence(Qt::CTRL | Qt::Key_K), [](const NativeWorkspaceCommandActions &a) { a.showPalette(); });
    QMenu *navigate = bar->addMenu(QStringLiteral("Navigate"));
    navigate->setObjectName(QStringLiteral("menu.navigate"));
    add(navigate, QStringLiteral("Ask Tarsel"), QStringLiteral("menu.askTarsel"),
        QKeySequence(Qt::CTRL | Qt::Key_1),
        [](const NativeWorkspaceCommandActions &a) { a.showAssistant(); });
    add(navigate, QStringLiteral("Workspace"), QStringLiteral("menu.workspace"),
        QKeySequence(Qt::CTRL | Qt::Key_2),
        [](const NativeWorkspaceCommandActions &a) { a.showWorkspace(); });
    m_browser = add(navigate, QStringLiteral("Browser preview"), QStringLiteral("menu.browserPreview"),
                    QKeySequence(Qt::CTRL | Qt::Key_3), [](const NativeWorkspaceCommandActions &a) {
                        if (a.canShowBrowser)
                            a.showBrowser();
                    });
    QAction *routines = navigate->addAction(QStringLiteral("Routines"));
    routines->setObjectName(QStringLiteral("menu.navigateRoutines"));
    routines->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_4));
    QObject::connect(routines, &QAction::triggered, this, [openWindow = std::move(openWindow)] {
        if (openWindow)
            openWindow(QStringLiteral("routines"));
    });
    m_all.append(routines);
    for (QMenu *menu : {edit, navigate})
        QObject::connect(menu, &QMenu::aboutToShow, this, &NativeWorkspaceCommands::refresh);
    if (hub)
        QObject::connect(hub, &WorkspaceCommandsHub::changed, this, &NativeWorkspaceCommands::refresh);
    refresh();
}

std::optional<NativeWorkspaceCommandActions> NativeWorkspaceCommands::actionsOf(QWidget *window)
{
    LiveShellView *shell = LiveShellView::of(window);
    if (!shell)
        return std::nullopt;
    return shell->workspaceCommandActions();
}

QAction *NativeWorkspaceCommands::action(const QString &objectName) const
{
    for (QAction *action : m_all) {
        if (action->objectName() == objectName)
            return action;
    }
    return nullptr;
}

void NativeWorkspaceCommands::refresh()
{
    const std::optional<NativeWorkspaceCommandActions> actions = actionsOf(m_window);
    for (QAction *action : std::as_const(m_shellActions))
        action->setEnabled(actions.has_value());
    m_browser->setEnabled(actions && actions->canShowBrowser);
}

void NativeWorkspaceCommands::run(const std::function<void(const NativeWorkspaceCommandActions &)> &call)
{
    // Read at the moment of choosing: the window may have signed out since the menu was drawn.
    if (const std::optional<NativeWorkspaceCommandActions> actions = actionsOf(m_window))
        call(*actions);
}

} // namespace TarselMac
