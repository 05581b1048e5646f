/*
 * Tells whether a tray exists by asking the StatusNotifier watcher on the bus and then the X
 * server, and signals when a StatusNotifier host turns up. An instance listens for two events, the
 * watcher's name being registered and the watcher announcing a host, and both lead to
 * statusNotifierHostAppeared. The static checks keep no state and block the caller until they have
 * their answer.
 */
#include "Platform/TrayHost.h"

#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QGuiApplication>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace Platform {

namespace {

const QString watcherName = QString::fromLatin1(TrayHost::watcherService);
const QString watcherPathName = QString::fromLatin1(TrayHost::watcherPath);

} // namespace

TrayHost::TrayHost(QDBusConnection bus, QObject *parent)
    : QObject(parent)
    , m_bus(std::move(bus))
{
    // Without a bus m_watcher stays null and the signal is never emitted; the static checks still
    // work.
    if (!m_bus.isConnected())
        return;
    m_watcher = new QDBusServiceWatcher(watcherName, m_bus, QDBusServiceWatcher::WatchForRegistration, this);
    // A new watcher may have no host yet. Then nothing is emitted here, and the host's own
    // registration brings the signal later through onHostRegistered.
    connect(m_watcher, &QDBusServiceWatcher::serviceRegistered, this, [this] {
        watchHostsOfCurrentWatcher();
        if (statusNotifierHostPresent(m_bus))
            Q_EMIT statusNotifierHostAppeared();
    });
    // A watcher already on the bus causes no registration event, so its hosts are subscribed to
    // here. A host that is already registered is not signalled; `present` answers for that one.
    watchHostsOfCurrentWatcher();
}

TrayHost::~TrayHost() = default;

void TrayHost::watchHostsOfCurrentWatcher()
{
    // By the well-known name: the bus delivers the signal of whoever owns it now. Connecting twice is
    // refused by Qt, so a watcher that comes back does not double the signal.
    m_bus.connect(watcherName, watcherPathName, watcherName, QStringLiteral("StatusNotifierHostRegistered"),
                  this, SLOT(onHostRegistered()));
}

// Connected by name through SLOT above, so a rename or a changed signature shows up only at run
// time, as a failed connection.
void TrayHost::onHostRegistered()
{
    Q_EMIT statusNotifierHostAppeared();
}

bool TrayHost::present(const QDBusConnection &bus)
{
    return statusNotifierHostPresent(bus) || xembedTrayPresent();
}

bool TrayHost::statusNotifierHostPresent(const QDBusConnection &bus)
{
    if (!bus.isConnected() || !bus.interface())
        return false;
    // Asked first because a call to a name without an owner may make the bus try to start a
    // service for it.
    const QDBusReply<bool> registered = bus.interface()->isServiceRegistered(watcherName);
    if (!registered.isValid() || !registered.value())
        return false;
    QDBusMessage get = QDBusMessage::createMethodCall(watcherName, watcherPathName,
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    // A running watcher is not enough, as it can be there with no panel to show icons. The first
    // argument is the interface name, which is spelled like the service name.
    get << watcherName << QStringLiteral("IsStatusNotifierHostRegistered");
    // Waits at most 2000 ms; a timeout or an error reply counts as no host.
    const QDBusReply<QDBusVariant> reply = QDBusConnection(bus).call(get, QDBus::Block, 2000);
    return reply.isValid() && reply.value().variant().toBool();
}

bool TrayHost::xembedTrayPresent()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return false;
    int screen = 0;
    // A short-lived connection of its own to the display in $DISPLAY. `screen` receives the
    // default screen, which is part of the selection's name: ":0.1" gives 1 and so
    // "_NET_SYSTEM_TRAY_S1".
    xcb_connection_t *connection = xcb_connect(nullptr, &screen);
    // xcb_connect hands back an object even when connecting failed, and that one has to be
    // disconnected too, to free it.
    if (!connection || xcb_connection_has_error(connection)) {
        if (connection)
            xcb_disconnect(connection);
        return false;
    }
    const QByteArray name = "_NET_SYSTEM_TRAY_S" + QByteArray::number(screen);
    xcb_intern_atom_reply_t *atom = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, quint16(name.size()), name.constData()), nullptr);
    bool owned = false;
    if (atom) {
        xcb_get_selection_owner_reply_t *owner = xcb_get_selection_owner_reply(
            connection, xcb_get_selection_owner(connection, atom->atom), nullptr);
        owned = owner && owner->owner != XCB_WINDOW_NONE;
        // xcb replies are the caller's to free; a null `owner` is fine for free.
        std::free(owner);
        std::free(atom);
    }
    xcb_disconnect(connection);
    return owned;
}

} // namespace Platform

#include "moc_TrayHost.cpp"
