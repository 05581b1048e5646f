// The signed-in window of the whole application when its local server dies: started again by itself once,
// the window reconnects; killed again, the degraded banner offers "Restart the local server", and once that
// server is back the window reconnects at once instead of waiting out its back-off.
#include "TarselMac/App/WholeApplication.h"

#include "TarselMacCore/LiveSession/LiveSessionModel.h"
#include "support/WindowStill.h"

#include <QElapsedTimer>
#include <QLabel>

#include <csignal>

using namespace WholeApplication;
using TarselMacCore::ConnectionState;
using TarselMacCore::LocalServicePhase;
using TestSupport::waitUntil;

TEST(LocalServerRestartWindow, theWindowReconnectsAsSoonAsItsServerIsBack)
{
    if (!runsHere(QStringLiteral("LocalServerRestartWindow.theWindowReconnectsAsSoonAsItsServerIsBack"),
                  230000))
        return;

    Running running;
    ASSERT_TRUE(running.window);
    ASSERT_TRUE(running.signUp(QStringLiteral("restart@example.test")));
    TarselMacCore::LiveSessionModel *live = running.app->live();
    TarselMacCore::LocalServices *services = running.app->services();
    ASSERT_TRUE(
        waitUntil([&] { return live->state().is(ConnectionState::Kind::live); }, std::chrono::seconds(30)));
    QWidget *banner = running.find<QWidget>("shell.reconnecting");
    ASSERT_TRUE(banner);

    // Killed: the server comes back by itself and the window follows it.
    const qint64 first = *services->serverProcessId();
    ::kill(pid_t(first), SIGKILL);
    ASSERT_TRUE(waitUntil([&] { return live->state().is(ConnectionState::Kind::degraded); }));
    ASSERT_TRUE(waitUntil(
        [&] {
            return services->server().is(LocalServicePhase::Kind::running) && services->serverProcessId() &&
                   *services->serverProcessId() != first;
        },
        std::chrono::seconds(30)));
    ASSERT_TRUE(
        waitUntil([&] { return live->state().is(ConnectionState::Kind::live); }, std::chrono::seconds(10)));

    // Killed again soon after: left to the user. The window waits longer and longer between attempts.
    ::kill(pid_t(*services->serverProcessId()), SIGKILL);
    ASSERT_TRUE(waitUntil([&] { return services->server().is(LocalServicePhase::Kind::failed); },
                          std::chrono::seconds(10)));
    EXPECT_EQ(services->server().text, u"The local server stopped (exit 9)."_qs);
    ASSERT_TRUE(
        waitUntil([&] { return live->state().text == u"reconnecting in 16s"_qs; }, std::chrono::seconds(60)))
        << live->state().text.toStdString();
    auto *restart = running.find<QPushButton>("shell.restartLocalServer");
    ASSERT_TRUE(restart);
    ASSERT_TRUE(
        waitUntil([&] { return banner->isVisible() && restart->isVisible() && restart->isEnabled(); }));
    EXPECT_EQ(restart->accessibleName(), u"Restart the local server"_qs);
    EXPECT_TRUE(TestSupport::waitUntilStill());
    shoot(running.window, QStringLiteral("server-down"));

    QElapsedTimer elapsed;
    elapsed.start();
    QTest::mouseClick(restart, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return services->server().is(LocalServicePhase::Kind::running); },
                          std::chrono::seconds(30)));
    const qint64 serverBack = elapsed.elapsed();
    ASSERT_TRUE(
        waitUntil([&] { return live->state().is(ConnectionState::Kind::live); }, std::chrono::seconds(8)))
        << "still " << live->state().text.toStdString();
    EXPECT_LT(elapsed.elapsed() - serverBack, 5000) << "reconnected without waiting out the 16 s";
    ASSERT_TRUE(waitUntil([&] { return !banner->isVisible(); }));
    EXPECT_TRUE(TestSupport::waitUntilStill());
    shoot(running.window, QStringLiteral("reconnected"));
}
