// The desktop permission probe against a real session: on the test's X display (Xvfb offers XTEST) and a
// private session bus where at-spi2-core starts the accessibility bus on demand, and with a portal that the
// test itself plays for a Wayland session.
#include "Platform/DesktopPermissionProbe.h"
#include "support/TaskRunner.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QObject>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

using Platform::DesktopPermissionProbe;
using Platform::DesktopPermissions;
using TestSupport::runTask;

namespace {

// Plays one interface of the portal. Qt exports the adaptors attached to a registered object under
// the interface name in their class info, so a plain QObject with this child answers reads of the
// version property.
class ScreenCastAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.ScreenCast")
    Q_PROPERTY(uint version READ version)
public:
    explicit ScreenCastAdaptor(QObject *parent)
        : QDBusAbstractAdaptor(parent)
    {
    }
    uint version() const { return 4; }
};

// Kept apart from ScreenCastAdaptor so that a test can offer a portal with or without input
// control.
class RemoteDesktopAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.RemoteDesktop")
    Q_PROPERTY(uint version READ version)
public:
    explicit RemoteDesktopAdaptor(QObject *parent)
        : QDBusAbstractAdaptor(parent)
    {
    }
    uint version() const { return 2; }
};

// Asks the bus itself, not the probe, so the tests have an independent view of the switch.
// Properties.Get wraps its answer in a variant, hence the double unwrapping. An error reply counts
// as off.
bool a11yEnabled()
{
    QDBusMessage call = QDBusMessage::createMethodCall(u"org.a11y.Bus"_qs, u"/org/a11y/bus"_qs,
                                                       u"org.freedesktop.DBus.Properties"_qs, u"Get"_qs);
    call << u"org.a11y.Status"_qs << u"IsEnabled"_qs;
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call);
    return reply.type() == QDBusMessage::ReplyMessage &&
           reply.arguments().constFirst().value<QDBusVariant>().variant().toBool();
}

} // namespace

// The order matters: read while off, switch on, then read again. In each DesktopPermissions pair
// the first value is accessibility and the second is screen recording.
TEST(DesktopPermissionProbeSession, readsAnX11SessionAndSwitchesAccessibilityOnWhenAsked)
{
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "runs on the test display";
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "runs on a private session bus";
    // The switch belongs to the whole session bus, and the tests here turn it on without turning
    // it off. This test therefore has to come before the Wayland one when both share a bus.
    ASSERT_FALSE(a11yEnabled()) << "a fresh session starts with accessibility off";
    const auto probe = DesktopPermissionProbe::session(
        {{u"XDG_SESSION_TYPE"_qs, u"x11"_qs}, {u"DISPLAY"_qs, qEnvironmentVariable("DISPLAY")}});
    EXPECT_EQ(runTask(DesktopPermissionProbe::read(probe, false)), (DesktopPermissions{false, true}));
    EXPECT_FALSE(a11yEnabled()) << "a read without a prompt changes nothing";
    EXPECT_TRUE(probe->accessibility(true));
    EXPECT_TRUE(a11yEnabled());
    EXPECT_EQ(runTask(DesktopPermissionProbe::read(probe, false)), (DesktopPermissions{true, true}));
    EXPECT_TRUE(probe->requestScreenRecording());

    // Without a display there is neither input synthesis nor a screen to read.
    const auto headless = DesktopPermissionProbe::session({{u"XDG_SESSION_TYPE"_qs, u"x11"_qs}});
    // Accessibility is still on from the steps above, yet it reads false here: the bus alone is
    // not enough without a display.
    EXPECT_EQ(runTask(DesktopPermissionProbe::read(headless, false)), (DesktopPermissions{false, false}));
    // A display that does not answer.
    const auto unreachable = DesktopPermissionProbe::session({{u"DISPLAY"_qs, u":997"_qs}});
    EXPECT_FALSE(unreachable->accessibility(false));
}

TEST(DesktopPermissionProbeSession, readsAWaylandSessionFromThePortal)
{
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "runs on a private session bus";
    // No DISPLAY is passed, so the answers cannot come from the test's X server.
    const auto probe = DesktopPermissionProbe::session({{u"XDG_SESSION_TYPE"_qs, u"wayland"_qs}});
    probe->accessibility(true); // the accessibility bus on, so only the portal decides below
    ASSERT_TRUE(a11yEnabled());
    EXPECT_EQ(runTask(DesktopPermissionProbe::read(probe, false)), (DesktopPermissions{false, false}))
        << "no portal yet";

    // The portal serves from a connection and a thread of its own, as another program on the bus would.
    QThread thread;
    // The thread's event loop answers property reads while the test's own thread is busy waiting
    // for the probe.
    thread.start();
    // A named connection gets its own unique name on the bus, apart from the shared sessionBus()
    // that a11yEnabled uses.
    QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, u"portal"_qs);
    // Made without a parent, because moveToThread refuses an object that has one. The adaptor is
    // attached before the move and goes along as a child.
    auto *screenCast = new QObject;
    new ScreenCastAdaptor(screenCast);
    screenCast->moveToThread(&thread);
    // The object is registered before the service name, so the portal's name never appears on the
    // bus with nothing behind it.
    ASSERT_TRUE(bus.registerObject(u"/org/freedesktop/portal/desktop"_qs, screenCast));
    ASSERT_TRUE(bus.registerService(u"org.freedesktop.portal.Desktop"_qs));
    EXPECT_EQ(runTask(DesktopPermissionProbe::read(probe, true)), (DesktopPermissions{false, true}))
        << "ScreenCast without RemoteDesktop: the screen, but no input";

    // A path holds one object at a time, so the first has to go before the second can be
    // registered. The service name stays owned, and only the interfaces behind it change.
    bus.unregisterObject(u"/org/freedesktop/portal/desktop"_qs);
    auto *both = new QObject;
    new ScreenCastAdaptor(both);
    new RemoteDesktopAdaptor(both);
    both->moveToThread(&thread);
    ASSERT_TRUE(bus.registerObject(u"/org/freedesktop/portal/desktop"_qs, both));
    EXPECT_EQ(runTask(DesktopPermissionProbe::read(probe, false)), (DesktopPermissions{true, true}));

    bus.unregisterObject(u"/org/freedesktop/portal/desktop"_qs);
    QMetaObject::invokeMethod(screenCast, &QObject::deleteLater);
    QMetaObject::invokeMethod(both, &QObject::deleteLater);
    thread.quit();
    // A QThread must have stopped before it is destroyed, so the test waits here instead of
    // leaving the scope right after quit.
    thread.wait();
    QDBusConnection::disconnectFromBus(u"portal"_qs);
}

// Only the well-known name is claimed, with no object behind it, so owning the name is what counts
// as a server being present.
TEST(DesktopPermissionProbeSession, aNotificationServerOnTheBusIsThePermission)
{
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "runs on a private session bus";
    EXPECT_FALSE(DesktopPermissionProbe::notificationServerPresent()) << "no server on a fresh bus";

    QDBusConnection server = QDBusConnection::connectToBus(QDBusConnection::SessionBus, u"notifier"_qs);
    ASSERT_TRUE(server.registerService(u"org.freedesktop.Notifications"_qs));
    EXPECT_TRUE(DesktopPermissionProbe::notificationServerPresent());

    // Presence has to follow the bus at the moment of asking: once the name is given up, the
    // earlier yes must not stick.
    ASSERT_TRUE(server.unregisterService(u"org.freedesktop.Notifications"_qs));
    EXPECT_FALSE(DesktopPermissionProbe::notificationServerPresent());
    QDBusConnection::disconnectFromBus(u"notifier"_qs);
}

// settingsCommand only builds a command, as a program path followed by its argument, so the test
// can compare lists and starts nothing.
TEST(DesktopPermissionProbeSettings, eachPageOpensTheDesktopsOwnSettingsWithoutAShell)
{
    using Platform::DesktopPermissionPage;
    QTemporaryDir gnome;
    QTemporaryDir kde;
    QTemporaryDir empty;
    ASSERT_TRUE(gnome.isValid() && kde.isValid() && empty.isValid());
    // Empty files with the owner's execute bit stand in for the two settings programs. They only
    // have to be found, never run.
    for (const auto &[dir, name] :
         {std::pair{gnome.path(), u"gnome-control-center"_qs}, std::pair{kde.path(), u"systemsettings"_qs}}) {
        QFile program(dir + u'/' + name);
        ASSERT_TRUE(program.open(QIODevice::WriteOnly));
        program.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    }
    // The path field is a search list in the style of PATH. The third row puts an empty folder
    // first, so the search has to go on to the next entry. No command is expected for screen
    // recording even where the GNOME program exists, nor for any page when no program is found.
    const struct {
        DesktopPermissionPage page;
        QString path;
        std::optional<QStringList> command;
    } cases[] = {
        {DesktopPermissionPage::accessibility, gnome.path(),
         QStringList{gnome.path() + u"/gnome-control-center"_qs, u"universal-access"_qs}},
        {DesktopPermissionPage::notifications, gnome.path(),
         QStringList{gnome.path() + u"/gnome-control-center"_qs, u"notifications"_qs}},
        {DesktopPermissionPage::notifications, empty.path() + u':' + kde.path(),
         QStringList{kde.path() + u"/systemsettings"_qs, u"kcm_notifications"_qs}},
        {DesktopPermissionPage::accessibility, kde.path(),
         QStringList{kde.path() + u"/systemsettings"_qs, u"kcm_access"_qs}},
        {DesktopPermissionPage::screenRecording, gnome.path(), std::nullopt},
        {DesktopPermissionPage::notifications, empty.path(), std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DesktopPermissionProbe::settingsCommand(c.page, c.path), c.command) << c.path.toStdString();
}

#include "DesktopPermissionProbeWindowTest.moc"
