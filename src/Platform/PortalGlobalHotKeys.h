#pragma once

#include "Platform/GlobalHotKeys.h"

#include <QDBusConnection>
#include <QMap>
#include <QObject>
#include <QString>
#include <QVariantMap>

class QDBusMessage;

namespace Platform {

// Hot keys through the desktop portal's global shortcut service, the one way a Wayland program hears keys
// typed into other programs. Each registration is a session of its own with one shortcut, bound with the
// key as the preferred trigger; the desktop may show the user a dialog and bind another key, or none. A
// registration is accepted at once and answered later: a refusal, a session the desktop closes, or a
// desktop without the service reaches the registration's refused handler. Activation and deactivation
// are the press and the release, stamped on arrival like the X11 registry's events.
class PortalGlobalHotKeys : public QObject, public GlobalHotKeys {
    Q_OBJECT
public:
    explicit PortalGlobalHotKeys(const QDBusConnection &bus = QDBusConnection::sessionBus(),
                                 QObject *parent = nullptr);
    ~PortalGlobalHotKeys() override;

    Result registerHotKey(quint32 keyCode, quint32 modifiers, Handler handler) override;
    void unregister(std::optional<quint32> id) override;
    void onRefused(quint32 id, RefusedHandler refused) override;

    // The shortcut in the portal's trigger notation ("ALT+space", "LOGO+ALT+space"); empty for a key
    // outside the voice shortcuts' table.
    static QString trigger(quint32 keyCode, quint32 modifiers);

private Q_SLOTS:
    void requestAnswered(const QDBusMessage &message);
    // Activated and Deactivated of the portal (session, shortcut, time stamp, options).
    void activated(const QDBusMessage &message);
    void deactivated(const QDBusMessage &message);
    void sessionClosed(const QDBusMessage &message);

private:
    enum class Availability { unknown, available, missing };
    enum class Step { createSession, bindShortcuts };
    struct Registration {
        QString trigger;
        Handler handler;
        RefusedHandler refused;
        QString session;
        bool down = false;
    };
    struct Pending {
        quint32 id = 0;
        Step step = Step::createSession;
    };

    void probed(bool available);
    void createSession(quint32 id);
    void bindShortcut(quint32 id);
    // Calls `method` on the portal expecting a request object whose answer comes back as a signal.
    void callWithRequest(quint32 id, Step step, const QString &method, const QVariantList &arguments,
                         const QString &token);
    void refuse(quint32 id, HotKeyFailure failure);
    void closeSession(const QString &session);
    void deliver(const QDBusMessage &message, bool press);
    QString nextToken();

    QDBusConnection m_bus;
    Availability m_availability = Availability::unknown;
    quint32 m_nextId = 1;
    quint32 m_nextToken = 1;
    QMap<quint32, Registration> m_registered;
    // Requests not yet answered, by the object path the answer will come from.
    QMap<QString, Pending> m_pending;
};

} // namespace Platform
