#pragma once

#include "TarselMacCore/Shell/NativeWorkspaceCommandActions.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

class QAction;
class QMenu;
class QMenuBar;
class QWidget;

namespace TarselMac {

// Announces that some window's workspace commands may have changed (a shell came, went, or its selection,
// layout or palette changed), so every menu re-reads what its own window offers. The application owns the
// one its windows share.
class WorkspaceCommandsHub : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

Q_SIGNALS:
    void changed();
};

// The Edit menu's text-editing group (acting on the window's focused text field), followed by the
// keyboard-driven navigation: "Search Fleet" and "Go to or Search…" in the Edit menu, and the "Navigate"
// menu. They act on the signed-in shell of their window, read afresh when chosen; without one (the Settings
// and Routines windows answer the same keys) every workspace item but "Routines" is disabled.
class NativeWorkspaceCommands : public QObject {
    Q_OBJECT
public:
    // Without a bar the commands are the window's own actions, in no menu: their keys alone.
    NativeWorkspaceCommands(QWidget *window, QMenuBar *bar, WorkspaceCommandsHub *hub,
                            std::function<void(const QString &)> openWindow);

    // Gives a window that is not a main window (Settings, Routines) the workspace commands' keys without a
    // menu bar: a secondary window on Linux carries no bar of its own, and the keys work from it as they do
    // from a main window.
    static NativeWorkspaceCommands *addKeys(QWidget *window, WorkspaceCommandsHub *hub,
                                            std::function<void(const QString &)> openWindow);
    // What the window's shell offers now, if it shows one.
    static std::optional<TarselMacCore::NativeWorkspaceCommandActions> actionsOf(QWidget *window);
    QAction *action(const QString &objectName) const;
    void refresh();

private:
    void addTextEditing(QMenu *edit);
    void refreshTextEditing();

    QPointer<QWidget> m_window;
    std::function<void(const QString &)> m_openWindow;
    QList<QAction *> m_workspace;
    QList<QAction *> m_textEditing;
    QList<QAction *> m_all;
};

} // namespace TarselMac
