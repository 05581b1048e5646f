// The mascot in a real tray: an XEmbed tray host (trayer) on the test display. Without a host the
// application makes no tray icon and runs on; with one the icon shows the mascot and carries its menu.
#include "TarselMac/Presence/MascotTray.h"

#include "Platform/PlatformWords.h"
#include "Platform/Preferences.h"
#include "TarselMac/App/AppFakes.h"
#include "TarselMac/App/TarselMacApp.h"
#include "TarselMac/ShellFakes.h"
#include "TarselMacCore/LiveSession/FakeSessionTransport.h"
#include "TarselMacCore/LiveSession/LiveSessionModel.h"
#include "TarselMacCore/Roster/InMemoryRosterConsentStorage.h"
#include "TarselMacCore/Shell/FleetOverview.h"
#include "TarselMacCore/Shell/LiveWindowState.h"
#include "TarselMacCore/Shell/LiveWindows.h"
#include "TarselMacCore/SignIn/NativeSignInCoordinator.h"
#include "TarselMacCore/Voice/NotchPanelModel.h"
#include "TarselMacCore/Voice/QuickChatController.h"
#include "TarselMacCore/Voice/SummonController.h"
#include "ZuzodozizOrir/Store/StoreFixtures.h"
#include "support/MemoryKeychain.h"
#include "support/TaskRunner.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QMainWindow>
#include <QMenu>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTemporaryDir>

#include "support/RequiredTools.h"
#include <gtest/gtest.h>

namespace {

using namespace TarselMac;
using namespace TarselMacCore;
using namespace LiveSessionFakes;

QString screenshotPath(const QString &name)
{
    static QTemporaryDir fallback;
    const QString base = qEnvironmentVariable("TARSEL_SCREENSHOT_DIR");
    QDir folder(base.isEmpty() ? fallback.path() : base);
    folder.mkpath(QStringLiteral("."));
    return folder.filePath(name + QStringLiteral(".png"));
}

// The application over fakes of its neighbours, in the demo so that it needs no server.
TarselMacApp::Factories appFactories(const std::shared_ptr<QStringList> &)
{
    return AppFakes::factories(std::make_shared<Platform::Preferences>());
}

ZuzodozizOrir::Fleet waitingFleet()
{
    auto ada = StoreFixtures::bot("a", "t-a");
    ada.name = u"Ada"_qs;
    ada.messages = QList<ZuzodozizOrir::Message>{StoreFixtures::approval("c-ada", 10, "r1")};
    auto hid = StoreFixtures::bot("h", "t-h");
    hid.name = u"Hid"_qs;
    hid.hidden = true;
    hid.messages = QList<ZuzodozizOrir::Message>{StoreFixtures::approval("c-hid", 10, "r2")};
    auto bo = StoreFixtures::bot("b", "t-b");
    bo.name = u"Bo"_qs;
    bo.busy = true;
    return ZuzodozizOrir::Fleet{{ada, hid, bo}, {}};
}

TEST(MascotTrayWindow, noTrayHostThenTheIconInATray)
{
    ASSERT_FALSE(MascotTray::hostAvailable()) << "another tray host runs on the test display";
    {
        // No host: the application makes no tray icon and opens its window as always.
        TarselMacApp app({u"Tarsel"_qs, u"--tarsel-demo"_qs}, appFactories(std::make_shared<QStringList>()));
        app.start();
        EXPECT_EQ(app.tray(), nullptr);
        ASSERT_EQ(app.mainWindows().size(), 1);
        EXPECT_TRUE(app.mainWindows().first()->isVisible());
        // The update command is there and disabled: this build carries no update configuration.
        QAction *updates = app.mainWindows().first()->findChild<QAction *>(u"menu.checkForUpdates"_qs);
        ASSERT_TRUE(updates);
        EXPECT_EQ(updates->text(), u"Check for Updates\u2026"_qs);
        EXPECT_FALSE(updates->isEnabled());
    }

    const QString trayer = QStandardPaths::findExecutable(u"trayer"_qs);
    if (trayer.isEmpty()) {
        ASSERT_FALSE(TestSupport::toolsMustBePresent())
            << "trayer is missing (scripts/install-deps installs it)";
        GTEST_SKIP() << "trayer is not installed";
    }
    QProcess host;
    host.start(trayer, {u"--edge"_qs, u"top"_qs, u"--align"_qs, u"right"_qs, u"--widthtype"_qs, u"pixel"_qs,
                        u"--width"_qs, u"120"_qs, u"--height"_qs, u"32"_qs, u"--transparent"_qs, u"true"_qs,
                        u"--alpha"_qs, u"0"_qs, u"--tint"_qs, u"0xdcdcdc"_qs});
    ASSERT_TRUE(host.waitForStarted());
    const auto stopHost = qScopeGuard([&] {
        host.terminate();
        host.waitForFinished(3000);
    });
    ASSERT_TRUE(TestSupport::waitUntil([] { return MascotTray::hostAvailable(); }))
        << "trayer did not take the tray";

    LiveSessionModel::Collaborators collaborators;
    collaborators.makeTransport = [](const ZerezuvAccount &) -> SessionContracts {
        auto transport = std::make_shared<FakeSessionTransport>();
        transport->rosterReplies.push_back(waitingFleet());
        return transport->contracts();
    };
    collaborators.sleep = [](std::chrono::milliseconds, CancellationToken) -> QCoro::Task<> { co_return; };
    collaborators.rosterConsentStorage = std::make_shared<InMemoryRosterConsentStorage>();
    LiveSessionModel live(std::move(collaborators));
    // One main window, which shows the first teammate once the roster arrives.
    LiveWindows windows;
    LiveWindowState window(&live);
    windows.add(&window);
    live.connect(ZerezuvAccount{u"http://127.0.0.1:3000"_qs, u"s"_qs, u"v"_qs, u"u"_qs});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return live.pendingCards().size() == 2; }));
    SummonController summon({}, std::make_shared<Platform::Preferences>(), {});

    QStringList calls;
    MascotMenuActions actions;
    actions.reveal = [&](const QString &thread) { calls << u"reveal "_qs + thread; };
    actions.openMain = [&] { calls << u"main"_qs; };
    LiveFleetOverview team(&live);
    MascotTray tray(&team, &windows, nullptr, &summon, actions);
    ASSERT_TRUE(tray.trayIcon()->isVisible());
    EXPECT_EQ(tray.trayIcon()->toolTip(), u"Tarsel: Ada is waiting on you"_qs);
    // Embedded: the host gives the icon a place on the screen.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !tray.trayIcon()->geometry().isEmpty(); }))
        << "the icon was not embedded";
    TestSupport::waitUntil([] { return false; }, std::chrono::milliseconds(500)); // let the host paint

    const QRect place = tray.trayIcon()->geometry();
    QScreen *screen = QGuiApplication::primaryScreen();
    const QPixmap whole = screen->grabWindow(0);
    ASSERT_TRUE(whole.save(screenshotPath(u"tray-screen"_qs)));
    const QImage icon = screen->grabWindow(0, place.x(), place.y(), place.width(), place.height()).toImage();
    ASSERT_TRUE(icon.scaled(icon.size() * 4).save(screenshotPath(u"tray-icon"_qs)));
    // The icon shows the mascot: its orange body and the red count on the host's light background.
    int orange = 0;
    int red = 0;
    for (int y = 0; y < icon.height(); ++y) {
        for (int x = 0; x < icon.width(); ++x) {
            const QColor c = icon.pixelColor(x, y);
            if (c.red() > 200 && c.green() > 110 && c.green() < 170 && c.blue() < 90)
                ++orange;
            if (c.red() > 170 && c.green() < 110)
                ++red;
        }
    }
    EXPECT_GT(orange, 20) << "no mascot in the tray";
    EXPECT_GT(red, 5) << "no count in the tray icon";

    // The menu holds the rows; the hidden teammate is listed though not counted.
    QStringList texts;
    for (QAction *action : tray.menu()->actions())
        texts << (action->isSeparator() && action->text().isEmpty() ? u"---"_qs : action->text());
    EXPECT_EQ(
        texts,
        (QStringList{u"Ada is waiting on you"_qs, u"---"_qs, u"Waiting on you"_qs, u"Ada \u2014 review"_qs,
                     u"Hid \u2014 review"_qs, u"---"_qs, u"Working"_qs, u"Bo"_qs, u"---"_qs,
                     u"Talk to Ada (hold "_qs +
                         Platform::PlatformWords::shortcut(QKeySequence(Qt::ALT | Qt::Key_Space)) + u")"_qs,
                     u"Open Tarsel"_qs, u"Settings\u2026"_qs, u"---"_qs, u"Quit Tarsel"_qs}))
        << texts.join(u" | ").toStdString();
    tray.menu()->findChild<QAction *>(u"mascot.waiting.c-hid"_qs)->trigger();
    EXPECT_EQ(calls, (QStringList{u"reveal t-h"_qs, u"main"_qs}));

    // The menu as it opens from the icon.
    tray.menu()->popup(place.bottomLeft());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return tray.menu()->isVisible(); }));
    TestSupport::waitUntil([] { return false; }, std::chrono::milliseconds(300));
    ASSERT_TRUE(screen->grabWindow(0).save(screenshotPath(u"tray-menu"_qs)));
    tray.menu()->hide();
}

} // namespace
