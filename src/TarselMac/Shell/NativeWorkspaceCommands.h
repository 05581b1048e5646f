#pragma once

#include "TarselMacCore/Shell/NativeWorkspaceCommandActions.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

class QAction;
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

// The keyboard-driven navigation of a main window's menu bar: "Search Fleet" and "Go to or Search…" in
// the Edit menu, and the "Navigate" menu. They act on the signed-in shell of their window, read afresh
// when chosen; without one every item but "Routines" is disabled.
class NativeWorkspaceCommands : public QObject {
    Q_OBJECT
public:
    NativeWorkspaceCommands(QWidget *window, QMenuBar *bar, WorkspaceCommandsHub *hub,
                            std::function<void(const QString &)> openWindow);

    // What the window's shell offers now, if it shows one.
    static std::optional<TarselMacCore::NativeWorkspaceCommandActions> actionsOf(QWidget *window);
    QAction *action(const QString &objectName) const;
    void refresh();

private:
    void run(const std::function<void(const TarselMacCore::NativeWorkspaceCommandActions &)> &call);

    QPointer<QWidget> m_window;
    QList<QAction *> m_shellActions;
    QAction *m_browser = nullptr;
    QList<QAction *> m_all;
};

} // namespace TarselMac
