/*
 * Binds hot keys through the desktop portal with asynchronous D-Bus calls. The constructor asks
 * whether the shortcut service exists; registrations made before the answer wait in m_registered
 * until probed starts or refuses them. Each one then goes through CreateSession and BindShortcuts,
 * whose answers arrive as Response signals and are matched by object path in m_pending. A failure
 * after registerHotKey has returned goes through refuse, which drops the registration, closes its
 * session and tells its refused handler. Activated and Deactivated signals are matched by session
 * path and passed to the registration's handler.
 */
#include "Platform/PortalGlobalHotKeys.h"

#include "Platform/X11GlobalHotKeys.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>

#include <algorithm>

namespace {

// One entry of the shortcut lists the portal takes and returns: an identifier and its properties.
struct PortalShortcut {
    QString id;
    QVariantMap properties;
};

// Writes the D-Bus structure (sa{sv}). The field order is the wire format, so it must stay the
// same here and in the reading operator below.
QDBusArgument &operator<<(QDBusArgument &argument, const PortalShortcut &shortcut)
{
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, PortalShortcut &shortcut)
{
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}

} // namespace

// Lets QVariant carry the type, which bindShortcut relies on when it wraps the list as a call
// argument. The macro has to stand outside every namespace.
Q_DECLARE_METATYPE(PortalShortcut)

namespace Platform {

namespace {

const QString portalService = u"org.freedesktop.portal.Desktop"_qs;
const QString portalPath = u"/org/freedesktop/portal/desktop"_qs;
const QString shortcutsInterface = u"org.freedesktop.portal.GlobalShortcuts"_qs;
const QString requestInterface = u"org.freedesktop.portal.Request"_qs;
const QString sessionInterface = u"org.freedesktop.portal.Session"_qs;
// Each registration binds one shortcut in its own session, always under this identifier.
const QString shortcutId = u"voice-shortcut"_qs;

// Each modifier is a single bit, so a mask is their sum and can be tested bit by bit.
constexpr quint32 command = 256, shift = 512, option = 2048, control = 4096;

// The key names of the trigger notation (XKB keysym names) for the keysyms that are not a letter or digit.
QString keysymName(quint32 keysym)
{
    if ((keysym >= 'a' && keysym <= 'z') || (keysym >= '0' && keysym <= '9'))
        return QString(QChar(char16_t(keysym)));
    // Twelve consecutive keysyms become F1 to F12: 0xffbe gives 0xffbe - 0xffbe + 1 = 1, and
    // 0xffc9 gives 12.
    if (keysym >= 0xffbe && keysym <= 0xffc9)
        return u"F"_qs + QString::number(keysym - 0xffbe + 1);
    switch (keysym) {
    case ' ':
        return u"space"_qs;
    case '`':
        return u"grave"_qs;
    case '-':
        return u"minus"_qs;
    case '=':
        return u"equal"_qs;
    case '[':
        return u"bracketleft"_qs;
    case ']':
        return u"bracketright"_qs;
    case '\\':
        return u"backslash"_qs;
    case ';':
        return u"semicolon"_qs;
    case '\'':
        return u"apostrophe"_qs;
    case ',':
        return u"comma"_qs;
    case '.':
        return u"period"_qs;
    case '/':
        return u"slash"_qs;
    case 0xff0d:
        return u"Return"_qs;
    case 0xff09:
        return u"Tab"_qs;
    case 0xff08:
        return u"BackSpace"_qs;
    case 0xff1b:
        return u"Escape"_qs;
    case 0xff51:
        return u"Left"_qs;
    case 0xff52:
        return u"Up"_qs;
    case 0xff53:
        return u"Right"_qs;
    case 0xff54:
        return u"Down"_qs;
    default:
        return {};
    }
}

// The part of a bus name that request and session paths carry: without the colon, dots as underscores.
QString senderPart(const QString &uniqueName)
{
    // An object path element may hold only letters, digits and underscores, so ":1.42" becomes
    // "1_42".
    QString part = uniqueName.startsWith(u':') ? uniqueName.mid(1) : uniqueName;
    part.replace(u'.', u'_');
    return part;
}

} // namespace

PortalGlobalHotKeys::PortalGlobalHotKeys(const QDBusConnection &bus, QObject *parent)
    : QObject(parent)
    , m_bus(bus)
{
    // Both the entry and its list must be known to QtDBus before bindShortcut sends a list or
    // requestAnswered reads one back.
    qDBusRegisterMetaType<PortalShortcut>();
    qDBusRegisterMetaType<QList<PortalShortcut>>();
    // Without a bus no probe is sent, and registerHotKey turns down each request at once as
    // unsupported.
    if (!m_bus.isConnected()) {
        m_availability = Availability::missing;
        return;
    }
    m_bus.connect(portalService, portalPath, shortcutsInterface, u"Activated"_qs, this,
                  SLOT(activated(QDBusMessage)));
    m_bus.connect(portalService, portalPath, shortcutsInterface, u"Deactivated"_qs, this,
                  SLOT(deactivated(QDBusMessage)));
    // Asked without waiting: the portal may be started on demand, which can take a while at log-in.
    QDBusMessage probe = QDBusMessage::createMethodCall(portalService, portalPath,
                                                        u"org.freedesktop.DBus.Properties"_qs, u"Get"_qs);
    probe << shortcutsInterface << u"version"_qs;
    // The watcher is a child of this object and the connection has it as context, so an answer
    // that comes after destruction calls nothing.
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(probe), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *call) {
        call->deleteLater();
        probed(!call->isError());
    });
}

PortalGlobalHotKeys::~PortalGlobalHotKeys()
{
    // Sessions still open are closed without calling any refused handler. A registration that has
    // no session yet is passed over by closeSession.
    for (const Registration &registration : std::as_const(m_registered))
        closeSession(registration.session);
}

QString PortalGlobalHotKeys::trigger(quint32 keyCode, quint32 modifiers)
{
    // The key code is first turned into a keysym by the X11 registry. A keysym without a name here
    // yields an empty trigger, which registerHotKey reports as refused along with the key code.
    const QString key = keysymName(X11GlobalHotKeys::keysym(keyCode));
    if (key.isEmpty())
        return {};
    // The modifiers are added in a fixed order whatever the mask, so equal shortcuts give equal
    // text and registerHotKey can compare them as strings. A mask of 2304 (256 + 2048) with the
    // space key gives "CTRL+ALT+space". Bits other than these four are ignored.
    QStringList parts;
    if (modifiers & command)
        parts << u"CTRL"_qs;
    if (modifiers & control)
        parts << u"LOGO"_qs;
    if (modifiers & option)
        parts << u"ALT"_qs;
    if (modifiers & shift)
        parts << u"SHIFT"_qs;
    parts << key;
    return parts.join(u'+');
}

GlobalHotKeys::Result PortalGlobalHotKeys::registerHotKey(quint32 keyCode, quint32 modifiers, Handler handler)
{
    // The number is used up even when the registration fails below, so a failed attempt never
    // shares its id with the next one.
    const quint32 id = m_nextId++;
    if (m_availability == Availability::missing)
        return HotKeyFailure{HotKeyFailure::Kind::unsupported, 0};
    const QString wanted = trigger(keyCode, modifiers);
    if (wanted.isEmpty())
        return HotKeyFailure{HotKeyFailure::Kind::refused, int(keyCode)};
    // A bare key (the summon panel's Esc) would be taken from every program while bound, and binding it may
    // ask the user each time the panel opens.
    if (!(modifiers & (command | shift | option | control)))
        return HotKeyFailure{HotKeyFailure::Kind::refused, 0};
    // Only this object's own registrations are compared. A clash with another program can show up
    // only later, in the desktop's answer.
    for (const Registration &registration : std::as_const(m_registered)) {
        if (registration.trigger == wanted)
            return HotKeyFailure{HotKeyFailure::Kind::taken, 0};
    }
    m_registered.insert(id, Registration{wanted, std::move(handler), {}, {}, false});
    // While the probe is unanswered the entry just waits, and probed creates its session later.
    // The id returned therefore means accepted for now, not bound.
    if (m_availability == Availability::available)
        createSession(id);
    return id;
}

void PortalGlobalHotKeys::unregister(std::optional<quint32> id)
{
    // An empty or unknown id does nothing, so unregistering twice, or after a refusal has already
    // removed the entry, is harmless.
    if (!id || !m_registered.contains(*id))
        return;
    // A session still being made is closed when its answer comes and finds no registration.
    closeSession(m_registered.take(*id).session);
}

void PortalGlobalHotKeys::onRefused(quint32 id, RefusedHandler refused)
{
    // The handler has to be set while the registration still exists: once refuse has removed the
    // entry, a handler given here is dropped and never called.
    if (auto it = m_registered.find(id); it != m_registered.end())
        it->refused = std::move(refused);
}

void PortalGlobalHotKeys::probed(bool available)
{
    m_availability = available ? Availability::available : Availability::missing;
    // keys() returns a copy of the ids. The loop needs that, because refuse removes entries and
    // runs handlers that may register or unregister others.
    for (const quint32 id : m_registered.keys()) {
        if (available)
            createSession(id);
        else
            refuse(id, HotKeyFailure{HotKeyFailure::Kind::unsupported, 0});
    }
}

QString PortalGlobalHotKeys::nextToken()
{
    // The process id and a running counter give names such as "tarsel_900_7", different for each
    // request of this process and valid as an element of an object path.
    return u"tarsel_%1_%2"_qs.arg(QCoreApplication::applicationPid()).arg(m_nextToken++);
}

void PortalGlobalHotKeys::createSession(quint32 id)
{
    // Two tokens are needed: this one fixes the path of the request that answers, the other one
    // names the session to be made.
    const QString token = nextToken();
    const QVariantMap options{{u"handle_token"_qs, token}, {u"session_handle_token"_qs, nextToken()}};
    callWithRequest(id, Step::createSession, u"CreateSession"_qs, {options}, token);
}

void PortalGlobalHotKeys::bindShortcut(quint32 id)
{
    // requestAnswered stores the session path just before calling this. The copy taken here must
    // already hold it, since the path is the first argument of the call.
    const Registration registration = m_registered.value(id);
    const QString token = nextToken();
    const QList<PortalShortcut> shortcuts{{shortcutId,
                                           {{u"description"_qs, u"Tarsel voice shortcut"_qs},
                                            {u"preferred_trigger"_qs, registration.trigger}}}};
    const QVariantMap options{{u"handle_token"_qs, token}};
    // The session path and the list are wrapped in their own types so that they travel as an
    // object path and as structures, not as plain strings.
    callWithRequest(id, Step::bindShortcuts, u"BindShortcuts"_qs,
                    {QVariant::fromValue(QDBusObjectPath(registration.session)),
                     QVariant::fromValue(shortcuts), QString(), options},
                    token);
}

void PortalGlobalHotKeys::callWithRequest(quint32 id, Step step, const QString &method,
                                          const QVariantList &arguments, const QString &token)
{
    // The answer is a signal on a request object whose path the token fixes: listen before asking, so that a
    // quick answer is not missed.
    const QString expected =
        u"/org/freedesktop/portal/desktop/request/%1/%2"_qs.arg(senderPart(m_bus.baseService()), token);
    // With the bus name ":1.42" and the token "tarsel_900_1" the path ends in
    // "request/1_42/tarsel_900_1". The entry is made before the call because requestAnswered
    // ignores a Response from a path it does not find here.
    m_pending.insert(expected, Pending{id, step});
    m_bus.connect(portalService, expected, requestInterface, u"Response"_qs, this,
                  SLOT(requestAnswered(QDBusMessage)));
    QDBusMessage call = QDBusMessage::createMethodCall(portalService, portalPath, shortcutsInterface, method);
    call.setArguments(arguments);
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, id, step, expected](QDBusPendingCallWatcher *reply) {
                reply->deleteLater();
                const QDBusPendingReply<QDBusObjectPath> handle = *reply;
                // The call itself failed, so no Response will follow: the entry and the
                // subscription are removed by hand. refuse does nothing if the caller has
                // unregistered in the meantime.
                if (handle.isError()) {
                    m_pending.remove(expected);
                    m_bus.disconnect(portalService, expected, requestInterface, u"Response"_qs, this,
                                     SLOT(requestAnswered(QDBusMessage)));
                    refuse(id, HotKeyFailure{HotKeyFailure::Kind::refused, 0});
                    return;
                }
                // Portals older than the token convention answer on a path of their own choosing.
                const QString actual = handle.value().path();
                // If the entry under the expected path is gone, the Response has already been
                // handled and there is nothing to move. Otherwise the entry and the subscription
                // both move to the path the portal returned.
                if (actual != expected && m_pending.contains(expected)) {
                    m_pending.remove(expected);
                    m_bus.disconnect(portalService, expected, requestInterface, u"Response"_qs, this,
                                     SLOT(requestAnswered(QDBusMessage)));
                    m_pending.insert(actual, Pending{id, step});
                    m_bus.connect(portalService, actual, requestInterface, u"Response"_qs, this,
                                  SLOT(requestAnswered(QDBusMessage)));
                }
            });
}

void PortalGlobalHotKeys::requestAnswered(const QDBusMessage &message)
{
    const QString path = message.path();
    // Taking the entry out below means that each request is answered once; a repeated Response
    // from the same path stops here.
    if (!m_pending.contains(path))
        return;
    const Pending pending = m_pending.take(path);
    m_bus.disconnect(portalService, path, requestInterface, u"Response"_qs, this,
                     SLOT(requestAnswered(QDBusMessage)));
    const QList<QVariant> arguments = message.arguments();
    // Missing arguments read as 0 and an empty map. Such an answer still does not count as
    // success, because the session path or the list of bound shortcuts is then empty as well.
    const uint response = arguments.value(0).toUInt();
    const QVariantMap results = qdbus_cast<QVariantMap>(arguments.value(1));
    auto it = m_registered.find(pending.id);

    if (pending.step == Step::createSession) {
        // A string in the first versions of the interface, an object path in later ones.
        const QVariant handle = results.value(u"session_handle"_qs);
        const QString session = handle.userType() == qMetaTypeId<QDBusObjectPath>()
                                    ? handle.value<QDBusObjectPath>().path()
                                    : handle.toString();
        // The caller unregistered while the session was being made. unregister had no path to
        // close at that time, so the new session is closed here.
        if (it == m_registered.end()) {
            closeSession(session);
            return;
        }
        // The portal's response code is passed on as the failure's number. It is 0 when the portal
        // reported success but named no session.
        if (response != 0 || session.isEmpty()) {
            refuse(pending.id, HotKeyFailure{HotKeyFailure::Kind::refused, int(response)});
            return;
        }
        // The path is stored before the bind request: bindShortcut reads it, and from here on
        // unregister, refuse and the destructor can close the session.
        it->session = session;
        m_bus.connect(portalService, session, sessionInterface, u"Closed"_qs, this,
                      SLOT(sessionClosed(QDBusMessage)));
        bindShortcut(pending.id);
        return;
    }

    // Nothing to close here, unlike in the step above: the session path was already stored, so
    // whoever removed the registration has closed it.
    if (it == m_registered.end())
        return;
    if (response != 0) {
        refuse(pending.id, HotKeyFailure{HotKeyFailure::Kind::refused, int(response)});
        return;
    }
    // The user may have left the shortcut out of the binding.
    const auto bound = qdbus_cast<QList<PortalShortcut>>(results.value(u"shortcuts"_qs));
    const bool kept = std::any_of(bound.begin(), bound.end(),
                                  [](const PortalShortcut &shortcut) { return shortcut.id == shortcutId; });
    // Success is not reported. The registration stays in m_registered and waits for Activated; the
    // key the desktop really bound is not compared with the wanted one.
    if (!kept)
        refuse(pending.id, HotKeyFailure{HotKeyFailure::Kind::refused, 0});
}

void PortalGlobalHotKeys::sessionClosed(const QDBusMessage &message)
{
    // Works on a copy of the ids, since refuse changes the map and may run the caller's code.
    for (const quint32 id : m_registered.keys()) {
        if (m_registered.value(id).session == message.path()) {
            // Emptied first, so that closeSession, called by refuse, returns early and sends no
            // Close to a session that has already ended.
            m_registered[id].session.clear();
            refuse(id, HotKeyFailure{HotKeyFailure::Kind::refused, 0});
        }
    }
}

void PortalGlobalHotKeys::refuse(quint32 id, HotKeyFailure failure)
{
    if (!m_registered.contains(id))
        return;
    // Taken out of the map before the handler runs. The handler may then register the same trigger
    // again without finding it taken, and may change the map freely, since only this local copy is
    // used afterwards.
    const Registration registration = m_registered.take(id);
    closeSession(registration.session);
    if (registration.refused)
        registration.refused(failure);
}

void PortalGlobalHotKeys::closeSession(const QString &session)
{
    if (session.isEmpty())
        return;
    // The subscription ends before Close is sent, so a session closed from this side does not come
    // back through sessionClosed as a refusal. The reply to Close is not looked at.
    m_bus.disconnect(portalService, session, sessionInterface, u"Closed"_qs, this,
                     SLOT(sessionClosed(QDBusMessage)));
    m_bus.asyncCall(QDBusMessage::createMethodCall(portalService, session, sessionInterface, u"Close"_qs));
}

void PortalGlobalHotKeys::activated(const QDBusMessage &message)
{
    deliver(message, true);
}

void PortalGlobalHotKeys::deactivated(const QDBusMessage &message)
{
    deliver(message, false);
}

void PortalGlobalHotKeys::deliver(const QDBusMessage &message, bool press)
{
    // The portal's time stamps have no agreed base: the press is timed on arrival.
    const double time = monotonic();
    const QList<QVariant> arguments = message.arguments();
    // Every session uses the same shortcut identifier, so it only filters out foreign signals; the
    // session path decides which registration is meant.
    if (arguments.size() < 2 || arguments.at(1).toString() != shortcutId)
        return;
    const QString session = arguments.at(0).value<QDBusObjectPath>().path();
    // A handler may unregister any shortcut, its own included. The loop therefore runs over copied
    // ids and looks each one up again.
    for (const quint32 id : m_registered.keys()) {
        auto it = m_registered.find(id);
        if (it == m_registered.end() || it->session != session)
            continue;
        // Some desktops repeat the activation of a held shortcut.
        if (it->down == press)
            continue;
        // Set before the handler is called, because the iterator may be invalid afterwards. As
        // down starts out false, a release without a press before it is dropped by the check
        // above.
        it->down = press;
        // Copied so that the function being run outlives its registration if it unregisters
        // itself.
        const Handler handler = it->handler;
        handler(press ? Kind::pressed : Kind::released, time);
    }
}

} // namespace Platform

#include "moc_PortalGlobalHotKeys.cpp"
