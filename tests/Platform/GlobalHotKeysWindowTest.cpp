// The X11 hot keys on the test display, pressed with xdotool as a person would press them.
#include "Platform/GlobalHotKeys.h"
#include "Platform/X11GlobalHotKeys.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <xcb/xcb.h>

#include "support/RequiredTools.h"
#include <gtest/gtest.h>

using Platform::GlobalHotKeys;
using Platform::HotKeyFailure;
using Platform::X11GlobalHotKeys;

namespace {

constexpr quint32 space = 49, option = 2048, control = 4096;

struct Heard {
    GlobalHotKeys::Kind kind;
    double time;
};

void xdotool(const QStringList &arguments)
{
    QProcess process;
    process.start(u"xdotool"_qs, arguments);
    ASSERT_TRUE(process.waitForFinished(10000)) << arguments.join(u' ').toStdString();
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
}

// Runs the event loop for `ms`, so that events of the display arrive.
void settle(int ms)
{
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
}

// The keycode of the space bar on the display's keyboard map.
xcb_keycode_t spaceKeycode(xcb_connection_t *connection)
{
    const xcb_setup_t *setup = xcb_get_setup(connection);
    const int count = setup->max_keycode - setup->min_keycode + 1;
    xcb_get_keyboard_mapping_reply_t *mapping = xcb_get_keyboard_mapping_reply(
        connection, xcb_get_keyboard_mapping(connection, setup->min_keycode, count), nullptr);
    xcb_keycode_t found = 0;
    const xcb_keysym_t *syms = xcb_get_keyboard_mapping_keysyms(mapping);
    for (int i = 0; i < count && !found; ++i) {
        if (syms[i * mapping->keysyms_per_keycode] == 0x20)
            found = xcb_keycode_t(setup->min_keycode + i);
    }
    free(mapping);
    return found;
}

class GlobalHotKeysX11 : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY") ||
            QStandardPaths::findExecutable(u"xdotool"_qs).isEmpty()) {
            if (TestSupport::toolsMustBePresent())
                FAIL() << "needs an X display and xdotool";
            GTEST_SKIP() << "needs an X display and xdotool";
        }
        keys = std::make_unique<X11GlobalHotKeys>();
        ASSERT_TRUE(keys->isConnected());
    }

    quint32 listen(quint32 keyCode, quint32 modifiers)
    {
        const GlobalHotKeys::Result result =
            keys->registerHotKey(keyCode, modifiers, [this](GlobalHotKeys::Kind kind, double time) {
                heard.push_back({kind, time});
            });
        EXPECT_TRUE(std::holds_alternative<quint32>(result));
        return std::holds_alternative<quint32>(result) ? std::get<quint32>(result) : 0;
    }

    std::unique_ptr<X11GlobalHotKeys> keys;
    std::vector<Heard> heard;
};

TEST_F(GlobalHotKeysX11, aHeldShortcutGivesOnePressAndOneReleaseStampedOnTheMonotonicClock)
{
    const quint32 id = listen(space, option);
    EXPECT_EQ(id, 1u);
    const double before = GlobalHotKeys::monotonic();
    // Held past the server's auto-repeat delay (0.66 s under Xvfb): the repeats must not read as taps.
    xdotool({u"keydown"_qs, u"alt+space"_qs});
    settle(1500);
    xdotool({u"keyup"_qs, u"space"_qs});
    xdotool({u"keyup"_qs, u"alt"_qs});
    settle(300);
    const double after = GlobalHotKeys::monotonic();
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[0].kind, GlobalHotKeys::Kind::pressed);
    EXPECT_EQ(heard[1].kind, GlobalHotKeys::Kind::released);
    EXPECT_GE(heard[0].time, before);
    EXPECT_LE(heard[1].time, after);
    EXPECT_GE(heard[1].time - heard[0].time, 1.4);

    // A quick tap with Super+Alt held is another shortcut: it is not this one's press.
    heard.clear();
    xdotool({u"key"_qs, u"super+alt+space"_qs});
    settle(200);
    EXPECT_TRUE(heard.empty());
}

// A quick tap whose release is read late, because the press's own work held the thread (as the first
// press of a session does while the speech model loads), still reads as the tap it was: the release keeps
// the moment the key went up, not the moment it was read.
TEST_F(GlobalHotKeysX11, aReleaseReadLateKeepsTheMomentTheKeyWentUp)
{
    std::vector<double> arrivals;
    const GlobalHotKeys::Result result =
        keys->registerHotKey(space, option, [&](GlobalHotKeys::Kind kind, double time) {
            heard.push_back({kind, time});
            arrivals.push_back(GlobalHotKeys::monotonic());
            if (kind == GlobalHotKeys::Kind::pressed)
                QThread::msleep(800);
        });
    ASSERT_TRUE(std::holds_alternative<quint32>(result));
    // One xdotool run presses, waits a tenth of a second and lets go, while this thread is held.
    QProcess tap;
    tap.start(u"xdotool"_qs, {u"keydown"_qs, u"alt+space"_qs, u"sleep"_qs, u"0.1"_qs, u"keyup"_qs,
                              u"space"_qs, u"keyup"_qs, u"alt"_qs});
    ASSERT_TRUE(tap.waitForStarted(10000));
    QDeadlineTimer deadline(10000);
    while (heard.size() < 2 && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
    ASSERT_TRUE(tap.waitForFinished(10000));
    ASSERT_EQ(heard.size(), 2u);
    ASSERT_EQ(heard[1].kind, GlobalHotKeys::Kind::released);
    // Read at least the held time apart, stamped about the tap's tenth of a second apart.
    EXPECT_GE(arrivals[1] - arrivals[0], 0.7);
    EXPECT_LT(heard[1].time - heard[0].time, 0.3);
    EXPECT_GE(heard[1].time - heard[0].time, 0.05);
    EXPECT_LE(heard[1].time, arrivals[1]);
}

TEST_F(GlobalHotKeysX11, numLockOnStillFiresAndAfterUnregisterNothingArrives)
{
    const quint32 id = listen(space, option | control);
    xdotool({u"key"_qs, u"Num_Lock"_qs});
    xdotool({u"key"_qs, u"super+alt+space"_qs});
    settle(300);
    xdotool({u"key"_qs, u"Num_Lock"_qs});
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[0].kind, GlobalHotKeys::Kind::pressed);

    heard.clear();
    keys->unregister(id);
    keys->unregister(id);
    keys->unregister(std::nullopt);
    xdotool({u"key"_qs, u"super+alt+space"_qs});
    settle(300);
    EXPECT_TRUE(heard.empty());
    // Identifiers are never reused.
    EXPECT_EQ(listen(space, option | control), id + 1);
}

TEST_F(GlobalHotKeysX11, aKeyHeldByAnotherClientIsTaken)
{
    // Another program grabs Alt+Space first, as a desktop's window menu does.
    xcb_connection_t *other = xcb_connect(nullptr, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(other));
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(other)).data->root;
    xcb_generic_error_t *error =
        xcb_request_check(other, xcb_grab_key_checked(other, 1, root, XCB_MOD_MASK_1, spaceKeycode(other),
                                                      XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    ASSERT_EQ(error, nullptr);
    const GlobalHotKeys::Result taken =
        keys->registerHotKey(space, option, [](GlobalHotKeys::Kind, double) {});
    ASSERT_TRUE(std::holds_alternative<HotKeyFailure>(taken));
    EXPECT_EQ(std::get<HotKeyFailure>(taken).kind, HotKeyFailure::Kind::taken);
    xcb_disconnect(other);

    // Once the other program lets go, the key can be had; the failed attempt used up identifier 1.
    settle(100);
    EXPECT_EQ(listen(space, option), 2u);
    // A second registration of the same keys here is taken too.
    const GlobalHotKeys::Result twice =
        keys->registerHotKey(space, option, [](GlobalHotKeys::Kind, double) {});
    ASSERT_TRUE(std::holds_alternative<HotKeyFailure>(twice));
    EXPECT_EQ(std::get<HotKeyFailure>(twice).kind, HotKeyFailure::Kind::taken);
}

TEST(GlobalHotKeysSession, waylandAndNoDisplayRefuseEveryKeyAsUnsupported)
{
    for (const QMap<QString, QString> &environment :
         {QMap<QString, QString>{{u"XDG_SESSION_TYPE"_qs, u"wayland"_qs}, {u"DISPLAY"_qs, u":0"_qs}},
          QMap<QString, QString>{}}) {
        const auto keys = GlobalHotKeys::session(environment);
        const GlobalHotKeys::Result result =
            keys->registerHotKey(space, option, [](GlobalHotKeys::Kind, double) {});
        ASSERT_TRUE(std::holds_alternative<HotKeyFailure>(result));
        EXPECT_EQ(std::get<HotKeyFailure>(result).kind, HotKeyFailure::Kind::unsupported);
    }
}

} // namespace
