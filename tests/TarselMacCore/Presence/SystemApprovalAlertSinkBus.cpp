// The approval alerts on a real session bus: a private one (tests/support/with-session-bus.sh), with a
// notification service of the test's own, registered on a second connection, that records what it is asked.

#include "TarselMacCore/Presence/SystemApprovalAlertSink.h"
#include "TarselMacCore/Shell/LiveWindowState.h"

#include "Platform/DesktopNotifications.h"
#include "TarselMacCore/LiveSession/FakeSessionTransport.h"
#include "TarselMacCore/LiveSession/LiveSessionModel.h"
#include "TarselMacCore/Presence/ApprovalAlertController.h"
#include "TarselMacCore/Roster/InMemoryRosterConsentStorage.h"
#include "ZuzodozizOrir/Store/StoreFixtures.h"
#include "support/TaskRunner.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QVariantMap>

#include <gtest/gtest.h>

// Texts in failure messages as text.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

using namespace TarselMacCore;
using namespace LiveSessionFakes;

// Both strings are fixed by the desktop notification specification. The fake owns this name and
// sends its signals from this path, so a client that speaks to the standard service reaches the
// fake without being told of it.
const QString service = u"org.freedesktop.Notifications"_qs;
const QString path = u"/org/freedesktop/Notifications"_qs;

// The notification service of the test: each call becomes one line.
class FakeNotificationService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    // QDBusConnection is a handle, so the copy refers to the same connection. The fake's signals
    // therefore leave from the connection that owns the service name.
    explicit FakeNotificationService(QDBusConnection bus)
        : m_bus(std::move(bus))
    {
    }

    QStringList calls;
    // Grows by one entry for each Notify only. A Close line in calls has no entry here, so the
    // indexes of the two lists part after the first close.
    QList<QVariantMap> hints;
    // Notify increments this before using it, so the first notification of each fake gets 41, the
    // id that the tests write out in their signals and expected lines.
    uint nextId = 40;

    // The C++ types of the arguments become the signal's D-Bus signature. Ids must therefore be
    // passed as uint, as in 41u: a plain 41 would travel as a signed integer, and the signal would
    // have another signature.
    void emitSignal(const QString &name, const QVariantList &arguments)
    {
        QDBusMessage signal = QDBusMessage::createSignal(path, service, name);
        signal.setArguments(arguments);
        m_bus.send(signal);
    }

public Q_SLOTS:
    // Qt derives the exported method's D-Bus signature from these parameter types, and the uint
    // returned becomes the reply. Changing a type here would make the method no longer match the
    // call that a standard client sends.
    uint Notify(const QString &app, uint replaces, const QString &icon, const QString &summary,
                const QString &body, const QStringList &actions, const QVariantMap &hintMap, int timeout)
    {
        const uint id = ++nextId;
        // The action list alternates keys and labels and is joined with commas, so one action with
        // the key default and the label Open reads as "default,Open".
        calls << u"Notify %1 app=%2 replaces=%3 icon=%4 summary=%5 body=%6 actions=%7 timeout=%8"_qs.arg(id)
                     .arg(app)
                     .arg(replaces)
                     .arg(icon, summary, body, actions.join(u','))
                     .arg(timeout);
        hints.append(hintMap);
        return id;
    }
    // The id is not checked against those given out: any close is recorded and answered with a
    // signal, so a test sees a wrong id in the recorded line.
    void CloseNotification(uint id)
    {
        calls << u"Close %1"_qs.arg(id);
        emitSignal(u"NotificationClosed"_qs, {id, 3u});
    }
    QStringList GetCapabilities() { return {u"actions"_qs, u"body"_qs, u"body-markup"_qs}; }

private:
    QDBusConnection m_bus;
};

// Collects the dock count signals that pass on the bus.
class LauncherListener : public QObject {
    Q_OBJECT
public:
    QStringList updates;
public Q_SLOTS:
    // The type name is recorded beside the value because toLongLong() would hide a count sent as a
    // smaller integer. A missing count would read as "count=0()" and a missing count-visible as
    // false.
    void update(const QString &uri, const QVariantMap &properties)
    {
        const QVariant count = properties.value(u"count"_qs);
        updates << u"%1 count=%2(%3) visible=%4"_qs.arg(uri)
                       .arg(count.toLongLong())
                       .arg(QString::fromLatin1(count.typeName()))
                       .arg(properties.value(u"count-visible"_qs).toBool() ? u"true"_qs : u"false"_qs);
    }
};

// The fake service on a connection of its own, which owns the service's name until the end of the test.
struct ServiceOnBus {
    // The connection is closed by name in the destructor, so the name is kept. Members are
    // initialised in the order of declaration: bus has to stand before notifications, which copies
    // it.
    QString connectionName;
    QDBusConnection bus;
    FakeNotificationService notifications;

    // connectToBus() with a name of its own opens a connection separate from sessionBus(), so
    // calls from the code under test cross the bus to reach the fake.
    explicit ServiceOnBus(const QString &name)
        : connectionName(name)
        , bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, name))
        , notifications(bus)
    {
    }
    // The object is registered before the name, so a client that sees the name appear finds the
    // object behind it. The chain stops at the first failure, for example when another connection
    // already owns the name.
    bool start()
    {
        return bus.isConnected() &&
               bus.registerObject(path, &notifications, QDBusConnection::ExportAllSlots) &&
               bus.registerService(service);
    }
    // Giving up the name lets a later test find the bus without a notification service, which the
    // badge test requires, or register a fake of its own.
    ~ServiceOnBus()
    {
        bus.unregisterService(service);
        bus.unregisterObject(path);
        QDBusConnection::disconnectFromBus(connectionName);
    }
};

// The fake, the listener and the code under test share the test's thread, so messages reach their
// slots only while events are processed. Tests read the recorded lists after such a wait, not
// straight after a call.
bool waitFor(const std::function<bool()> &condition)
{
    return TestSupport::waitUntil(condition);
}

ZuzodozizOrir::Fleet fleet()
{
    auto ada = StoreFixtures::bot("b1", "t1");
    ada.name = u"Ada"_qs;
    ada.notifications = true;
    // The card's title holds the characters that matter to markup. In the alert's body <, > and &
    // are expected as entities while the quotes stay as they are, and the empty subtitle adds
    // nothing.
    ada.messages =
        QList<ZuzodozizOrir::Message>{StoreFixtures::approval("c1", 10, "r1",
                                                              {{"card",
                                                                {{"title", "Run <script> & \"rm\" > out"},
                                                                 {"subtitle", ""},
                                                                 {"options", {"Allow"}},
                                                                 {"requestId", "r1"}}}})};
    return ZuzodozizOrir::Fleet{{ada}, {}};
}

TEST(SystemApprovalAlertSinkBus, withoutANotificationServiceOnlyTheBadgeFollows)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    ASSERT_TRUE(bus.isConnected());
    // The test needs a bus on which nobody owns the name. It stops here otherwise, since the
    // expectation that the sink does not notify would have no ground.
    ASSERT_FALSE(bus.interface()->isServiceRegistered(service).value());

    LauncherListener launcher;
    // The empty service and path match any sender and any object, leaving only the interface and
    // member as filter. The connection must stand before the first badge, because the bus does not
    // keep signals for late listeners.
    ASSERT_TRUE(bus.connect(QString(), QString(), u"com.canonical.Unity.LauncherEntry"_qs, u"Update"_qs,
                            &launcher, SLOT(update(QString, QVariantMap))));
    SystemApprovalAlertSink sink(bus);
    EXPECT_FALSE(sink.notifies());
    // Posting without a service must be harmless. The first launcher update is expected to be the
    // badge's, so this call may not send one of its own.
    sink.post(ApprovalAlert{u"c1"_qs, u"t1"_qs, u"Ada needs your approval"_qs, u"Run"_qs});
    sink.setBadge(u"3"_qs);
    ASSERT_TRUE(waitFor([&] { return launcher.updates.size() == 1; }));
    EXPECT_EQ(launcher.updates.first(),
              u"application://com.tarsel.TarselMac.desktop count=3(qlonglong) visible=true"_qs);

    // The same badge again writes nothing; "99+" reads as more than 99; none hides the count.
    sink.setBadge(u"3"_qs);
    sink.setBadge(u"99+"_qs);
    sink.setBadge(std::nullopt);
    sink.setBadge(std::nullopt);
    ASSERT_TRUE(waitFor([&] { return launcher.updates.size() >= 3; }));
    // The wait ends as soon as three updates are there. Processing events once more gives a
    // surplus one the chance to arrive, and the comparison of the whole remaining list would then
    // fail.
    QCoreApplication::processEvents();
    EXPECT_EQ(
        launcher.updates.mid(1),
        (QStringList{u"application://com.tarsel.TarselMac.desktop count=100(qlonglong) visible=true"_qs,
                     u"application://com.tarsel.TarselMac.desktop count=0(qlonglong) visible=false"_qs}));
}

// The way out runs from the scripted roster through the model and the controller to the sink and
// the service. The way back runs from the service's signal through the sink's threadActivated and
// the controller's openThread to the window.
TEST(SystemApprovalAlertSinkBus, notificationsGoToTheServiceAndAClickRevealsTheThread)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The service is started before the sink is built, because notifies() is expected to be true
    // right after construction, without a wait.
    ServiceOnBus fake(u"fake-notifications"_qs);
    ASSERT_TRUE(fake.start());
    FakeNotificationService &notifications = fake.notifications;

    LauncherListener launcher;
    ASSERT_TRUE(bus.connect(QString(), QString(), u"com.canonical.Unity.LauncherEntry"_qs, u"Update"_qs,
                            &launcher, SLOT(update(QString, QVariantMap))));

    // Declared before the model because makeTransport captures it by reference: it is then
    // destroyed after the model that holds the callback.
    std::vector<std::shared_ptr<FakeSessionTransport>> transports;
    LiveSessionModel::Collaborators collaborators;
    collaborators.makeTransport = [&](const ZerezuvAccount &) -> SessionContracts {
        auto transport = std::make_shared<FakeSessionTransport>();
        transport->rosterReplies.push_back(fleet());
        transports.push_back(transport);
        return transport->contracts();
    };
    // Returns at once, so a pause that the model takes through this collaborator costs the test no
    // real time.
    collaborators.sleep = [](std::chrono::milliseconds, CancellationToken) -> QCoro::Task<> { co_return; };
    collaborators.rosterConsentStorage = std::make_shared<InMemoryRosterConsentStorage>();
    LiveSessionModel live(std::move(collaborators));

    SystemApprovalAlertSink sink(bus);
    ASSERT_TRUE(sink.notifies());
    ApprovalAlertController controller(&live, &sink, [] { return false; });
    int activations = 0;
    QByteArray activationToken;
    // The environment variable is read inside the callback, so the test sees the token as it
    // stands at the moment of activation and not whatever is left afterwards.
    controller.activateApplication = [&] {
        ++activations;
        activationToken = qgetenv("XDG_ACTIVATION_TOKEN");
    };
    LiveWindowState window(&live);
    controller.frontSelection = [&] { return window.selectedThreadId(); };
    controller.revealThread = [&](const QString &threadId) { window.reveal(threadId); };
    QObject::connect(&sink, &SystemApprovalAlertSink::threadActivated, &controller,
                     &ApprovalAlertController::openThread);
    // Started after the callbacks and the signal are wired and before the session connects, so the
    // approval in the first fleet meets a complete controller.
    controller.start();

    live.connect(ZerezuvAccount{u"http://127.0.0.1:3000"_qs, u"session"_qs, u"secret"_qs, u"u1"_qs});
    ASSERT_TRUE(waitFor([&] { return notifications.calls.size() == 1 && launcher.updates.size() == 1; }))
        << notifications.calls.join(u'\n').toStdString() << launcher.updates.join(u'\n').toStdString();
    // The title goes as plain text; the body is escaped for the service's markup.
    EXPECT_EQ(notifications.calls.first(),
              u"Notify 41 app=Tarsel replaces=0 icon=com.tarsel.TarselMac summary=Ada needs your approval "
              u"body=Run &lt;script&gt; &amp; \"rm\" &gt; out actions=default,Open timeout=-1"_qs);
    const QVariantMap &hints = notifications.hints.first();
    EXPECT_EQ(hints.value(u"desktop-entry"_qs).toString(), u"com.tarsel.TarselMac"_qs);
    // The default sound, a normal urgency (a byte) and the category of instant messages.
    EXPECT_EQ(hints.value(u"sound-name"_qs).toString(), u"message-new-instant"_qs);
    // The type is checked apart from the value, since toInt() would give 1 for a plain int too.
    EXPECT_EQ(hints.value(u"urgency"_qs).metaType(), QMetaType::fromType<uchar>());
    EXPECT_EQ(hints.value(u"urgency"_qs).toInt(), 1);
    EXPECT_EQ(hints.value(u"category"_qs).toString(), u"im.received"_qs);
    EXPECT_EQ(launcher.updates,
              QStringList{u"application://com.tarsel.TarselMac.desktop count=1(qlonglong) visible=true"_qs});

    // Dismissing does nothing; a click on another service's id does nothing; a click on ours reveals.
    window.setSelectedThreadId(std::nullopt);
    notifications.emitSignal(u"ActionInvoked"_qs, {41u, u"dismiss"_qs});
    notifications.emitSignal(u"ActionInvoked"_qs, {7u, u"default"_qs});
    // The click's activation token comes first; the window brought forward gets it.
    qunsetenv("XDG_ACTIVATION_TOKEN");
    notifications.emitSignal(u"ActivationToken"_qs, {41u, u"click-token-1"_qs});
    notifications.emitSignal(u"ActionInvoked"_qs, {41u, u"default"_qs});
    ASSERT_TRUE(waitFor([&] { return activations > 0; }));
    // The dismissal and the foreign id were sent earlier on the same connection, and the bus keeps
    // that order. They have been delivered by the time the real click counts, so a total of 1
    // shows that neither activated anything.
    EXPECT_EQ(activations, 1);
    EXPECT_EQ(activationToken, "click-token-1");
    EXPECT_EQ(window.selectedThreadId(), u"t1"_qs);
    ASSERT_TRUE(window.revealRequest());
    EXPECT_EQ(window.revealRequest()->threadId, u"t1"_qs);

    // Signing out withdraws the notification by the service's id and takes the count away.
    live.disconnect();
    ASSERT_TRUE(waitFor([&] { return notifications.calls.size() == 2 && launcher.updates.size() == 2; }));
    EXPECT_EQ(notifications.calls.last(), u"Close 41"_qs);
    EXPECT_EQ(launcher.updates.last(),
              u"application://com.tarsel.TarselMac.desktop count=0(qlonglong) visible=false"_qs);
}

TEST(SystemApprovalAlertSinkBus, aWithdrawalOvertakingThePostClosesTheAnswer)
{
    ServiceOnBus fake(u"fake-notifications-2"_qs);
    ASSERT_TRUE(fake.start());
    FakeNotificationService &notifications = fake.notifications;
    Platform::DesktopNotifications desktop(u"Tarsel"_qs, u"com.tarsel.TarselMac"_qs,
                                           u"com.tarsel.TarselMac"_qs, QDBusConnection::sessionBus());
    ASSERT_TRUE(desktop.isAvailable());

    desktop.post(u"a"_qs, u"T"_qs, u"B"_qs);
    desktop.withdraw({u"a"_qs}); // before the service has answered
    desktop.post(u"b"_qs, u"T"_qs, u"B"_qs);
    // The expected order is Notify 41, Notify 42, Close 41. The withdrawal finds no service id
    // yet, so the close can follow only once the answer with 41 is in, and by then the second post
    // has already gone out.
    ASSERT_TRUE(waitFor([&] { return notifications.calls.size() == 3; }))
        << notifications.calls.join(u'\n').toStdString();
    EXPECT_TRUE(notifications.calls[2] == u"Close 41"_qs) << notifications.calls[2].toStdString();
}

} // namespace

#include "SystemApprovalAlertSinkBus.moc"
