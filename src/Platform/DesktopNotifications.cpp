/*
 * Shows desktop notifications over D-Bus, one per key, and reports a click as the key it was
 * posted under. Two maps hold the state: m_ids links a key to the id the service gave it, and
 * m_generations counts the posts and withdrawals of a key, so that a late reply can be recognised
 * as outdated. Posting and closing are asynchronous; the service's signals come back with an id,
 * which keyOf turns into a key again. Without a service, posting and withdrawing do nothing.
 */
#include "Platform/DesktopNotifications.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusReply>
#include <QPointer>
#include <QVariantMap>

namespace Platform {

namespace {

const QString interfaceName = QString::fromLatin1(DesktopNotifications::serviceName);

QDBusMessage call(const QString &method)
{
    return QDBusMessage::createMethodCall(
        interfaceName, QString::fromLatin1(DesktopNotifications::objectPath), interfaceName, method);
}

// A service that is not running still counts if the bus can start it on demand. These are blocking
// calls to the bus, made once during construction.
bool serviceAnswers(const QDBusConnection &bus)
{
    if (!bus.isConnected() || !bus.interface())
        return false;
    QDBusConnectionInterface *daemon = bus.interface();
    const QDBusReply<bool> registered = daemon->isServiceRegistered(interfaceName);
    if (registered.isValid() && registered.value())
        return true;
    const QDBusReply<QStringList> activatable = daemon->activatableServiceNames();
    return activatable.isValid() && activatable.value().contains(interfaceName);
}

} // namespace

DesktopNotifications::DesktopNotifications(const QString &applicationName, const QString &desktopEntry,
                                           const QString &iconName, QDBusConnection bus, QObject *parent)
    : QObject(parent)
    , m_applicationName(applicationName)
    , m_desktopEntry(desktopEntry)
    , m_iconName(iconName)
    , m_bus(std::move(bus))
    , m_available(serviceAnswers(m_bus))
{
    if (!m_available)
        return;
    // Subscribing by the well-known name makes the bus deliver only signals sent by its current owner.
    const QString path = QString::fromLatin1(objectPath);
    m_bus.connect(interfaceName, path, interfaceName, QStringLiteral("ActionInvoked"), this,
                  SLOT(onActionInvoked(uint, QString)));
    m_bus.connect(interfaceName, path, interfaceName, QStringLiteral("NotificationClosed"), this,
                  SLOT(onClosed(uint, uint)));
    m_bus.connect(interfaceName, path, interfaceName, QStringLiteral("ActivationToken"), this,
                  SLOT(onActivationToken(uint, QString)));
}

// Escapes in a single pass, so the ampersands it adds are not escaped again. "R&D" grows from 3 to
// 7 characters, beyond the reserved size, which is only a starting capacity.
QString DesktopNotifications::bodyMarkup(const QString &plain)
{
    QString escaped;
    escaped.reserve(plain.size());
    for (const QChar c : plain) {
        if (c == u'&')
            escaped += u"&amp;";
        else if (c == u'<')
            escaped += u"&lt;";
        else if (c == u'>')
            escaped += u"&gt;";
        else
            escaped += c;
    }
    return escaped;
}

void DesktopNotifications::post(const QString &key, const QString &title, const QString &body)
{
    if (!m_available)
        return;
    // The lambda below keeps this number; any later post or withdrawal of the key raises the count
    // and makes this reply outdated.
    const quint64 generation = ++m_generations[key];
    // The id stored for the key is sent as the one to replace, with 0 asking for a new
    // notification. The closing -1 leaves the expiry time to the service.
    QDBusMessage message = call(QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), m_desktopEntry);
    // The desktop's sound for a message that came in, a normal urgency and the category of instant
    // messages, by which services sort, group and silence notifications.
    hints.insert(QStringLiteral("sound-name"), QStringLiteral("message-new-instant"));
    // The urgency hint has the D-Bus type byte, hence the uchar; a plain int would be sent as
    // another type.
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue(uchar(1)));
    hints.insert(QStringLiteral("category"), QStringLiteral("im.received"));
    // "default" is the action of a click on the notification itself.
    message << m_applicationName << m_ids.value(key, 0u) << m_iconName << title << bodyMarkup(body)
            << QStringList{QStringLiteral("default"), QStringLiteral("Open")} << hints << -1;
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(message), this);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, this,
                     [this, key, generation](QDBusPendingCallWatcher *finished) {
                         finished->deleteLater();
                         const QDBusPendingReply<uint> reply = *finished;
                         if (reply.isError())
                             return;
                         // Two quick posts of a new key both send 0 and get, say, ids 7 and 8.
                         // Reply 7 is outdated and not the stored id, so 7 is closed; reply 8 is
                         // current and stored. Had both replaced a stored 7, the outdated reply
                         // would match it and nothing would be closed.
                         if (m_generations.value(key) == generation)
                             m_ids.insert(key, reply.value());
                         else if (m_ids.value(key) != reply.value())
                             close(reply.value()); // withdrawn while on its way
                     });
}

void DesktopNotifications::withdraw(const QList<QString> &keys)
{
    if (!m_available)
        return;
    for (const QString &key : keys) {
        // Raised even when no id is stored yet: a Notify still in flight is then closed when its
        // reply arrives.
        ++m_generations[key];
        if (const auto found = m_ids.constFind(key); found != m_ids.constEnd()) {
            const uint id = *found;
            m_ids.erase(found);
            close(id);
        }
    }
}

void DesktopNotifications::close(uint id)
{
    QDBusMessage message = call(QStringLiteral("CloseNotification"));
    message << id;
    m_bus.asyncCall(message);
}

// Searches by value, as the map runs from key to id. A null string means the id is not stored
// here, and callers test for empty, so an empty key would count as unknown.
QString DesktopNotifications::keyOf(uint id) const
{
    for (auto it = m_ids.constBegin(); it != m_ids.constEnd(); ++it) {
        if (it.value() == id)
            return it.key();
    }
    return QString();
}

void DesktopNotifications::onActivationToken(uint id, const QString &token)
{
    if (!keyOf(id).isEmpty())
        m_activationTokens.insert(id, token);
}

void DesktopNotifications::onActionInvoked(uint id, const QString &action)
{
    // Taken before the action is checked, so the token is dropped for other actions too.
    const QString token = m_activationTokens.take(id);
    if (action != u"default")
        return;
    const QString key = keyOf(id);
    if (key.isEmpty())
        return;
    // The service sends the token of the click just before the action. A Wayland compositor raises a window
    // only for such a token: Qt's Wayland support hands this variable over with the next window
    // activation and then clears it.
    if (!token.isEmpty())
        qputenv("XDG_ACTIVATION_TOKEN", token.toUtf8());
    Q_EMIT activated(key);
}

// Forgetting the id makes the next post under this key start a new notification instead of
// replacing a closed one.
void DesktopNotifications::onClosed(uint id, uint)
{
    m_activationTokens.remove(id);
    const QString key = keyOf(id);
    if (!key.isEmpty())
        m_ids.remove(key);
}

} // namespace Platform

#include "moc_DesktopNotifications.cpp"
