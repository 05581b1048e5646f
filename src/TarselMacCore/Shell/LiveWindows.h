#pragma once

#include "TarselMacCore/Shell/LiveWindowState.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <optional>

namespace TarselMacCore {

// The signed-in main windows' states, the one the user had in front last first. What reaches the
// application from outside a window (a notification, the menu bar, the summon, the Routines window)
// shows in that window; a reveal asked for while no main window shows the session waits for the next one.
class LiveWindows : public QObject {
    Q_OBJECT
public:
    explicit LiveWindows(QObject *parent = nullptr);

    // A new window comes to the front; it leaves the list when it is destroyed.
    void add(LiveWindowState *window);
    // The window was activated.
    void raise(LiveWindowState *window);
    LiveWindowState *front() const;
    // Shows the thread (and scrolls to the message) in the front window, or in the next one to open.
    void reveal(const QString &threadId, std::optional<QString> messageId = std::nullopt);
    std::optional<QString> frontSelection() const;

Q_SIGNALS:
    // Another window came to the front, or the front window's selection changed.
    void frontChanged();

private:
    void remove(QObject *window);

    QList<QPointer<LiveWindowState>> m_windows;
    std::optional<RevealRequest> m_waiting;
};

} // namespace TarselMacCore
