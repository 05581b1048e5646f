// Hot keys through the desktop's global shortcut service, against a stand-in service on a private session
// bus that binds, refuses, and sends activations as a desktop would. Run inside with-session-bus.sh.
#include "support/TaskRunner.h"

#include "Platform/GlobalHotKeys.h"
#include "Platform/PortalGlobalHotKeys.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QDeadlineTimer>

#include <gtest/gtest.h>

using Platform::GlobalHotKeys;
using Platform::HotKeyFailure;
using Platform::PortalGlobalHotKeys;
using TestSupport::waitUntil;

namespace {

// Runs the hot key registry against a fake shortcut service over a real session bus. The fixture
// puts the service on a connection of its own and then each test builds the registry; listen
// registers a key and collects what comes back in heard and refusals, while the fake records
// requests and answers with signals. This struct is the id and property map in which a shortcut
// crosses the bus. Messages move only while the event loop runs, so a check on them has to follow
// waitUntil or settle. The trigger test needs no bus, and the last test leaves the service out.
struct BoundShortcut {
    QString id;
    QVariantMap properties;
};

} // namespace

// The macro specialises a Qt template, so it has to stand at global scope, outside the unnamed
// namespace, and before the type is first put into a QVariant.
Q_DECLARE_METATYPE(BoundShortcut)

namespace {

// Stays in the namespace of BoundShortcut, where Qt's templates find it by the type of its
// argument.
QDBusArgument &operator<<(QDBusArgument &argument, const BoundShortcut &shortcut)
{
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}

// A D-Bus structure carries no field names, so the fields must be read in the order in which the
// other operator writes them.
const QDBusArgument &operator>>(const QDBusArgument &argument, BoundShortcut &shortcut)
{
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}

const QString portalPath = u"/org/freedesktop/portal/desktop"_qs;
const QString shortcutsInterface = u"org.freedesktop.portal.GlobalShortcuts"_qs;
// The modifiers are separate bits and are combined with |. In the trigger notation command becomes
// CTRL, control becomes LOGO and option becomes ALT, as the table in the trigger test shows.
constexpr quint32 space = 49, esc = 53, command = 256, shift = 512, option = 2048, control = 4096;

// The desktop's shortcut service as seen on the bus: it answers each request with a Response signal on the
// request's path, as the portal does, and keeps what it was asked.
class FakeShortcutPortal : public QDBusVirtualObject {
public:
    // How the next BindShortcuts ends: bind confirms every shortcut asked for, cancel answers with
    // code 1, and leaveOut reports success with an empty list.
    enum class Answer { bind, cancel, leaveOut };
    // One shortcut as it was asked for. It is recorded before the answer is chosen, so refused
    // requests are in the list too.
    struct Binding {
        QString session;
        QString id;
        QString trigger;
    };

    explicit FakeShortcutPortal(QDBusConnection bus)
        : m_bus(std::move(bus))
    {
    }

    QString introspect(const QString &) const override { return {}; }

    // Returns true for a call that was answered here; on false Qt replies to the caller with an
    // error. A request gets two messages, the method reply with the request path and then the
    // Response signal on that path.
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &) override
    {
        const QList<QVariant> arguments = message.arguments();
        // A unique bus name such as :1.42 becomes 1_42, because object paths allow neither the
        // colon nor the dot.
        const QString sender = message.service().mid(1).replace(u'.', u'_');
        if (message.interface() == u"org.freedesktop.DBus.Properties" && message.member() == u"Get") {
            // Answers 1 for whichever property of the shortcuts interface is read, without looking
            // at the property's name.
            if (arguments.value(0).toString() == shortcutsInterface)
                m_bus.send(message.createReply(QVariant::fromValue(QDBusVariant(uint(1)))));
            else
                m_bus.send(message.createErrorReply(QDBusError::UnknownInterface, u"no such interface"_qs));
            return true;
        }
        if (message.interface() == u"org.freedesktop.portal.Session" && message.member() == u"Close") {
            // The call is addressed to the session itself, so the message path says which one is
            // closed.
            closed << message.path();
            m_bus.send(message.createReply());
            return true;
        }
        if (message.interface() != shortcutsInterface)
            return false;
        if (message.member() == u"CreateSession") {
            const QVariantMap options = qdbus_cast<QVariantMap>(arguments.value(0));
            // The path follows from the caller's name and token alone, so the caller can work it
            // out and listen for the Response before it makes the call.
            const QString request = requestPath(sender, options.value(u"handle_token"_qs).toString());
            const QString session = u"/org/freedesktop/portal/desktop/session/%1/%2"_qs.arg(
                sender, options.value(u"session_handle_token"_qs).toString());
            m_bus.send(message.createReply(QVariant::fromValue(QDBusObjectPath(request))));
            // The session handle goes back as a plain string, although BindShortcuts passes it as
            // an object path.
            respond(request, 0, {{u"session_handle"_qs, session}});
            return true;
        }
        if (message.member() == u"BindShortcuts") {
            const QString session = arguments.value(0).value<QDBusObjectPath>().path();
            const auto shortcuts = qdbus_cast<QList<BoundShortcut>>(arguments.value(1));
            // The options are the fourth argument; the third, the parent window, is not looked at.
            const QVariantMap options = qdbus_cast<QVariantMap>(arguments.value(3));
            const QString request = requestPath(sender, options.value(u"handle_token"_qs).toString());
            m_bus.send(message.createReply(QVariant::fromValue(QDBusObjectPath(request))));
            QList<BoundShortcut> kept;
            for (const BoundShortcut &shortcut : shortcuts) {
                const QString trigger = shortcut.properties.value(u"preferred_trigger"_qs).toString();
                bindings << Binding{session, shortcut.id, trigger};
                kept << BoundShortcut{shortcut.id, {{u"trigger_description"_qs, trigger}}};
            }
            // A cancelled dialog differs from a shortcut left out: the first gives a code other
            // than 0, the second gives 0 and is seen only by the id missing from the list.
            if (answer == Answer::cancel)
                respond(request, 1, {});
            else
                respond(request, 0,
                        {{u"shortcuts"_qs,
                          QVariant::fromValue(answer == Answer::bind ? kept : QList<BoundShortcut>())}});
            return true;
        }
        return false;
    }

    // The user pressing or letting go of the keys bound to `trigger`; false when nothing is bound to them.
    bool key(const QString &trigger, bool press)
    {
        for (const Binding &binding : std::as_const(bindings)) {
            // Bindings are not removed when a session ends, so closed ones have to be passed over
            // here.
            if (binding.trigger != trigger || closed.contains(binding.session))
                continue;
            QDBusMessage signal = QDBusMessage::createSignal(portalPath, shortcutsInterface,
                                                             press ? u"Activated"_qs : u"Deactivated"_qs);
            // The fixed time stamp 12345 stands for the desktop's own clock; the press test checks
            // that it is not passed on.
            signal << QVariant::fromValue(QDBusObjectPath(binding.session)) << binding.id << qulonglong(12345)
                   << QVariantMap();
            return m_bus.send(signal);
        }
        return false;
    }

    // The desktop ending a session on its own (the user took the shortcut away in its settings).
    void endSession(const QString &session)
    {
        // Noted first, so that key sends nothing more for this session.
        closed << session;
        QDBusMessage signal =
            QDBusMessage::createSignal(session, u"org.freedesktop.portal.Session"_qs, u"Closed"_qs);
        signal << QVariantMap();
        m_bus.send(signal);
    }

    Answer answer = Answer::bind;
    QList<Binding> bindings;
    // Holds sessions ended by either side, through a Close call or through endSession. Tests may
    // clear it to wait for the next one.
    QStringList closed;

private:
    static QString requestPath(const QString &sender, const QString &token)
    {
        return u"/org/freedesktop/portal/desktop/request/%1/%2"_qs.arg(sender, token);
    }
    void respond(const QString &request, uint code, const QVariantMap &results)
    {
        QDBusMessage signal =
            QDBusMessage::createSignal(request, u"org.freedesktop.portal.Request"_qs, u"Response"_qs);
        signal << code << results;
        m_bus.send(signal);
    }

    QDBusConnection m_bus;
};

// One call of a key handler, with the registration it belongs to, so a test can tell which of
// several keys was heard.
struct Heard {
    quint32 id;
    GlobalHotKeys::Kind kind;
    double time;
};

class PortalHotKeys : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Both types must be registered before they are sent or read, the list as well, since
        // shortcuts travel as an array. Doing it again for each test does no harm.
        qDBusRegisterMetaType<BoundShortcut>();
        qDBusRegisterMetaType<QList<BoundShortcut>>();
        // A fatal failure here keeps the test body from running.
        ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "runs on a private session bus";
    }
    void TearDown() override
    {
        // The registry goes first, while the service it talks to is still there. The fake is then
        // taken off the bus before it is destroyed.
        keys.reset();
        if (portal) {
            bus.unregisterObject(portalPath);
            bus.unregisterService(u"org.freedesktop.portal.Desktop"_qs);
            // Without this, connectToBus in the next test would find the old connection under the
            // same name instead of opening a new one.
            QDBusConnection::disconnectFromBus(u"portal"_qs);
        }
    }

    // The desktop's service starts before the registry, as it does at log-in.
    void startPortal()
    {
        bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, u"portal"_qs);
        portal = std::make_unique<FakeShortcutPortal>(bus);
        // SubPath also brings in the calls to paths below this one, which is how Close on a
        // session reaches the fake. The object is registered before the service name, so whoever
        // sees the name finds the object behind it.
        ASSERT_TRUE(bus.registerVirtualObject(portalPath, portal.get(), QDBusConnection::SubPath));
        ASSERT_TRUE(bus.registerService(u"org.freedesktop.portal.Desktop"_qs));
    }

    quint32 listen(quint32 keyCode, quint32 modifiers)
    {
        // The handler has to be passed in before the id is known, so it reads the id through a
        // shared value that is filled in after registration.
        auto id = std::make_shared<quint32>(0);
        const GlobalHotKeys::Result result =
            keys->registerHotKey(keyCode, modifiers, [this, id](GlobalHotKeys::Kind kind, double time) {
                heard.push_back({*id, kind, time});
            });
        EXPECT_TRUE(std::holds_alternative<quint32>(result));
        // ASSERT cannot be used in a function that returns a value, so failure is reported by
        // EXPECT and the function leaves by hand with 0.
        if (!std::holds_alternative<quint32>(result))
            return 0;
        *id = std::get<quint32>(result);
        keys->onRefused(*id, [this, id = *id](HotKeyFailure failure) { refusals.push_back({id, failure}); });
        return *id;
    }

    // Runs the event loop for the whole time given. It serves to show that nothing more arrives,
    // where waitUntil would have no condition to wait for.
    static void settle(int ms)
    {
        QDeadlineTimer deadline(ms);
        while (!deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }

    // QDBusConnection has no default constructor; this name belongs to no connection, and
    // startPortal replaces it.
    QDBusConnection bus{u"none"_qs};
    std::unique_ptr<FakeShortcutPortal> portal;
    std::unique_ptr<PortalGlobalHotKeys> keys;
    std::vector<Heard> heard;
    std::vector<std::pair<quint32, HotKeyFailure>> refusals;
};

TEST(PortalTrigger, writesTheShortcutInTheTriggerNotation)
{
    // Key names are those of the keyboard symbols, such as BackSpace and slash. Key code 0 is the
    // letter a, so 0 cannot mean no key, and a code outside the table gives an empty trigger
    // instead.
    const struct {
        quint32 keyCode, modifiers;
        QString trigger;
    } cases[] = {
        {space, option, u"ALT+space"_qs},
        {space, control | option, u"LOGO+ALT+space"_qs},
        {0, command | shift, u"CTRL+SHIFT+a"_qs},
        {51, option, u"ALT+BackSpace"_qs}, // the key labelled Delete deletes backwards
        {96, control, u"LOGO+F5"_qs},
        {44, option, u"ALT+slash"_qs},
        {200, option, QString()}, // outside the table
    };
    for (const auto &c : cases)
        EXPECT_EQ(PortalGlobalHotKeys::trigger(c.keyCode, c.modifiers), c.trigger) << c.keyCode;
}

TEST_F(PortalHotKeys, bindsEachShortcutWithItsKeyAsPreferredTriggerAndHearsPressAndRelease)
{
    startPortal();
    keys = std::make_unique<PortalGlobalHotKeys>();
    const quint32 summon = listen(space, option);
    const quint32 dictate = listen(space, control | option);
    // Binding takes two round trips, first the session and then its shortcut, so nothing can be
    // read from the fake right after listen.
    ASSERT_TRUE(waitUntil([&] { return portal->bindings.size() == 2; }));
    EXPECT_EQ(portal->bindings[0].trigger, u"ALT+space"_qs);
    EXPECT_EQ(portal->bindings[1].trigger, u"LOGO+ALT+space"_qs);
    // With a session for each shortcut, one can be closed while the other stays bound.
    EXPECT_NE(portal->bindings[0].session, portal->bindings[1].session);

    // Esc is never bound, and one combination is not registered twice.
    const auto escape = keys->registerHotKey(esc, 0, [](GlobalHotKeys::Kind, double) {});
    // Both refusals are returned by the call itself. If a registration had succeeded, std::get
    // would throw and fail the test.
    EXPECT_EQ(std::get<HotKeyFailure>(escape).kind, HotKeyFailure::Kind::refused);
    const auto twice = keys->registerHotKey(space, option, [](GlobalHotKeys::Kind, double) {});
    EXPECT_EQ(std::get<HotKeyFailure>(twice).kind, HotKeyFailure::Kind::taken);
    // Gives a wrongly sent request time to arrive before the count is checked again.
    settle(200);
    EXPECT_EQ(portal->bindings.size(), 2);

    const double before = GlobalHotKeys::monotonic();
    ASSERT_TRUE(portal->key(u"ALT+space"_qs, true));
    ASSERT_TRUE(portal->key(u"ALT+space"_qs, true)); // a desktop repeating a held key
    ASSERT_TRUE(waitUntil([&] { return !heard.empty(); }));
    ASSERT_TRUE(portal->key(u"ALT+space"_qs, false));
    ASSERT_TRUE(waitUntil([&] { return heard.size() >= 2; }));
    // Two presses and one release were sent; a second pressed event would show up in this time and
    // make the size 3.
    settle(100);
    const double after = GlobalHotKeys::monotonic();
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[0].id, summon);
    EXPECT_EQ(heard[0].kind, GlobalHotKeys::Kind::pressed);
    EXPECT_EQ(heard[1].kind, GlobalHotKeys::Kind::released);
    // Stamped on our clock, not with the desktop's time stamp.
    EXPECT_GE(heard[0].time, before);
    EXPECT_LE(heard[1].time, after);

    heard.clear();
    ASSERT_TRUE(portal->key(u"LOGO+ALT+space"_qs, true));
    ASSERT_TRUE(waitUntil([&] { return !heard.empty(); }));
    // The second key reaches its own handler, so activations are told apart and not given to the
    // first registration.
    EXPECT_EQ(heard[0].id, dictate);
    EXPECT_TRUE(refusals.empty());
}

TEST_F(PortalHotKeys, afterUnregisterItsSessionIsClosedAndNothingArrives)
{
    startPortal();
    keys = std::make_unique<PortalGlobalHotKeys>();
    const quint32 id = listen(space, option);
    ASSERT_TRUE(waitUntil([&] { return portal->bindings.size() == 1; }));
    keys->unregister(id);
    keys->unregister(id); // twice is nothing
    keys->unregister(std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return portal->closed.contains(portal->bindings[0].session); }));
    // Still one after three calls: neither the repeated id nor the empty one sent another Close.
    EXPECT_EQ(portal->closed.size(), 1);

    // An activation of the closed session that was already on its way reaches nothing.
    portal->closed.clear();
    // With the closed list emptied the fake takes the session for open and really sends the
    // signal, so it is the registry that has to drop it.
    portal->key(u"ALT+space"_qs, true);
    settle(300);
    EXPECT_TRUE(heard.empty());

    // Unregistered before the desktop answered: the session it makes is closed when the answer comes.
    const quint32 early = listen(space, control | option);
    // No event is handled between these two calls, so the answer to CreateSession cannot have been
    // seen yet.
    keys->unregister(early);
    // The list was emptied above, so an entry here can only be the session made for this
    // registration.
    ASSERT_TRUE(waitUntil([&] { return !portal->closed.isEmpty(); }));
    settle(200);
    EXPECT_EQ(portal->bindings.size(), 1) << "nothing bound for a registration already gone";
    EXPECT_TRUE(refusals.empty());
}

TEST_F(PortalHotKeys, aRefusalComesLaterToTheRegistrationsRefusedHandler)
{
    startPortal();
    keys = std::make_unique<PortalGlobalHotKeys>();

    portal->answer = FakeShortcutPortal::Answer::cancel;
    const quint32 cancelled = listen(space, option);
    ASSERT_TRUE(waitUntil([&] { return refusals.size() == 1; }));
    // The response code is handed on in the failure, here 1 for the cancelled dialog.
    EXPECT_EQ(refusals[0], std::make_pair(cancelled, HotKeyFailure{HotKeyFailure::Kind::refused, 1}));

    // The user confirmed the dialog but left this shortcut out of it.
    portal->answer = FakeShortcutPortal::Answer::leaveOut;
    // The same keys are accepted again only because the cancelled registration was dropped;
    // otherwise this would fail as taken.
    const quint32 leftOut = listen(space, option);
    ASSERT_TRUE(waitUntil([&] { return refusals.size() == 2; }));
    EXPECT_EQ(refusals[1], std::make_pair(leftOut, HotKeyFailure{HotKeyFailure::Kind::refused, 0}));

    // Bound, then the desktop ends the session.
    portal->answer = FakeShortcutPortal::Answer::bind;
    const quint32 bound = listen(space, option);
    // The third entry, since the two refused requests were recorded as well; the live session is
    // therefore at index 2.
    ASSERT_TRUE(waitUntil([&] { return portal->bindings.size() == 3; }));
    // The fake records a binding before its Response is delivered. This lets the registry take in
    // the confirmation first, so the session ends as a bound one.
    settle(100);
    ASSERT_EQ(refusals.size(), 2u);
    portal->endSession(portal->bindings[2].session);
    ASSERT_TRUE(waitUntil([&] { return refusals.size() == 3; }));
    EXPECT_EQ(refusals[2], std::make_pair(bound, HotKeyFailure{HotKeyFailure::Kind::refused, 0}));
    // A refused registration is gone: its key is free to register again.
    EXPECT_TRUE(std::holds_alternative<quint32>(
        keys->registerHotKey(space, option, [](GlobalHotKeys::Kind, double) {})));
}

TEST_F(PortalHotKeys, aWaylandSessionWithoutTheServiceRefusesEveryKeyAsUnsupported)
{
    // The Wayland session type decides even though DISPLAY is set too. The fake is not started, so
    // nobody owns the service name on this bus.
    const std::shared_ptr<GlobalHotKeys> session =
        GlobalHotKeys::session({{u"XDG_SESSION_TYPE"_qs, u"wayland"_qs}, {u"DISPLAY"_qs, u":0"_qs}});
    ASSERT_TRUE(dynamic_cast<PortalGlobalHotKeys *>(session.get()));
    std::optional<HotKeyFailure> later;
    const auto first = session->registerHotKey(space, option, [](GlobalHotKeys::Kind, double) {});
    ASSERT_TRUE(std::holds_alternative<quint32>(first)) << "the answer is not known yet";
    // The key was accepted while the outcome was open, so the failure can reach the caller only
    // through this handler.
    session->onRefused(std::get<quint32>(first), [&](HotKeyFailure failure) { later = failure; });
    ASSERT_TRUE(waitUntil([&] { return later.has_value(); }));
    EXPECT_EQ(*later, (HotKeyFailure{HotKeyFailure::Kind::unsupported, 0}));
    // Once known, at once.
    const auto second = session->registerHotKey(space, option, [](GlobalHotKeys::Kind, double) {});
    // The missing service is remembered, so the second call returns the failure itself and needs
    // no handler.
    EXPECT_EQ(std::get<HotKeyFailure>(second), (HotKeyFailure{HotKeyFailure::Kind::unsupported, 0}));
}

} // namespace
