// The whole application while another user of this computer (a real second uid) holds the local server's
// ports: before a start it holds the port the saved session names, and after a forced kill of the server it
// takes the port the server had. The application's own server comes up on the next port each time, the
// signed-in window follows it there and works, Settings names the server really used, and nothing (not a
// connection, let alone the session cookie) ever reaches the other user's listeners.
#include "TarselMac/App/WholeApplication.h"

#include "TarselMac/Settings/SettingsWindow.h"
#include "TarselMac/Settings/StackedSettingsNote.h"
#include "support/OtherUserListener.h"
#include "support/WindowStill.h"

#include <QLabel>
#include <QTabBar>
#include <QTabWidget>

#include <csignal>
#include <memory>

using namespace WholeApplication;
using TarselMacCore::ConnectionState;
using TarselMacCore::LocalServicePhase;
using TestSupport::OtherUserListener;
using TestSupport::waitUntil;

namespace {

// The text of a shown label or note of a Settings tab, with a screenshot of the tab.
QString settingsText(TarselMac::TarselMacApp &app, const QString &tab, const char *name)
{
    app.showSettings();
    TarselMac::SettingsWindow *settings = app.settingsWindow();
    if (!settings || !QTest::qWaitForWindowExposed(settings))
        return QStringLiteral("(no Settings window)");
    QTabBar *bar = settings->tabs()->tabBar();
    for (int i = 0; i < bar->count(); ++i) {
        if (bar->tabText(i) == tab)
            QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(i).center());
    }
    QWidget *shown = nullptr;
    waitUntil([&] {
        for (QWidget *candidate :
             settings->tabs()->currentWidget()->findChildren<QWidget *>(QLatin1String(name)))
            if (candidate->isVisible())
                shown = candidate;
        return shown != nullptr;
    });
    EXPECT_TRUE(TestSupport::waitUntilStill());
    shoot(settings, QStringLiteral("other-user-settings-") + tab.toLower().replace(u' ', u'-'));
    QString text = QStringLiteral("(no %1)").arg(QLatin1String(name));
    if (auto *label = qobject_cast<QLabel *>(shown))
        text = label->text();
    else if (auto *note = qobject_cast<TarselMac::StackedSettingsNote *>(shown))
        text = note->text();
    settings->close();
    return text;
}

} // namespace

TEST(OtherUserPortWindow, theSessionFollowsTheOwnServerAndNothingReachesAnotherUsersPort)
{
    if (!runsHere(QStringLiteral("OtherUserPortWindow.*"), 280000))
        return;
    if (!OtherUserListener::available()) {
        if (TestSupport::toolsMustBePresent())
            FAIL() << "another user can be played only as root";
        GTEST_SKIP() << "another user can be played only as root";
    }

    Running running;
    ASSERT_TRUE(running.window);
    ASSERT_TRUE(running.signUp(QStringLiteral("owner@example.test")));
    ASSERT_EQ(running.app->services()->server(), LocalServicePhase::running(8799));
    ASSERT_TRUE(waitUntil([&] { return running.app->live()->state().is(ConnectionState::Kind::live); },
                          std::chrono::seconds(30)));
    const QByteArray cookie = running.app->live()->account()->cookieValue.toUtf8();
    ASSERT_EQ(running.app->live()->account()->origin, u"http://127.0.0.1:8799"_qs);

    // Another user holds the port the saved session names before the next start.
    std::unique_ptr<OtherUserListener> first;
    running.restart([&] {
        first = std::make_unique<OtherUserListener>(8799);
        ASSERT_TRUE(first->listening());
    });
    ASSERT_TRUE(first && running.window);
    TarselMacCore::LocalServices *services = running.app->services();
    ASSERT_TRUE(waitUntil([&] { return services->server() == LocalServicePhase::running(18799); },
                          std::chrono::seconds(40)))
        << services->server().text.toStdString();
    ASSERT_TRUE(waitUntil([&] { return running.gate()->slot() == TarselMac::GateView::Slot::shell; },
                          std::chrono::seconds(30)));
    ASSERT_TRUE(waitUntil([&] { return running.app->live()->state().is(ConnectionState::Kind::live); },
                          std::chrono::seconds(30)))
        << running.app->live()->state().text.toStdString();
    EXPECT_EQ(running.app->live()->account()->origin, u"http://127.0.0.1:8799"_qs) << "the saved session";
    EXPECT_TRUE(TestSupport::waitUntilStill());
    shoot(running.window, QStringLiteral("other-user-before-start"));
    EXPECT_EQ(settingsText(*running.app, u"Account"_qs, "native-server"), u"http://127.0.0.1:18799"_qs);
    const QString note = settingsText(*running.app, u"Local server"_qs, "local-server-note");
    EXPECT_TRUE(note.startsWith(u"Port 8799 is held by another user of this computer (uid 65534"_qs) &&
                note.endsWith(u"so the local server runs on port 18799."_qs))
        << note.toStdString();

    // The server is killed and another user takes its port at once: the server comes back by itself on
    // the next free port, and the window follows it there.
    OtherUserListener second(18799);
    const qint64 killed = services->serverProcessId().value_or(0);
    ASSERT_GT(killed, 0);
    ::kill(pid_t(killed), SIGKILL);
    ASSERT_TRUE(second.listening());
    ASSERT_TRUE(waitUntil(
        [&] {
            return services->server() == LocalServicePhase::running(28799) &&
                   services->serverProcessId().value_or(killed) != killed;
        },
        std::chrono::seconds(40)))
        << services->server().text.toStdString();
    ASSERT_TRUE(waitUntil([&] { return running.app->live()->state().is(ConnectionState::Kind::live); },
                          std::chrono::seconds(30)))
        << running.app->live()->state().text.toStdString();
    EXPECT_TRUE(TestSupport::waitUntilStill());
    shoot(running.window, QStringLiteral("other-user-after-kill"));
    EXPECT_EQ(settingsText(*running.app, u"Account"_qs, "native-server"), u"http://127.0.0.1:28799"_qs);

    const QByteArray reachedFirst = first->received();
    const QByteArray reachedSecond = second.received();
    EXPECT_FALSE(reachedFirst.contains(cookie) || reachedSecond.contains(cookie)) << "the session cookie";
    EXPECT_EQ(reachedFirst, QByteArray()) << reachedFirst.left(300).constData();
    EXPECT_EQ(reachedSecond, QByteArray()) << reachedSecond.left(300).constData();
}
