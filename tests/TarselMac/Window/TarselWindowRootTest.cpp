/*
 * Drives a real window root over fakes and checks which screen its gate shows, what start-up calls
 * and in which order, how the appearance choice spreads, and how account changes are queued. A
 * test that needs a window builds a Harness first and takes windows from it, so the windows are
 * destroyed before the objects they point to. The fakes write to one shared call log, which makes
 * the order between different services visible. A held transport has to be queued before the
 * session connects, and the event loop has to run before a test reads a screen that follows a
 * session change.
 */
#include "TarselMac/ShellFakes.h"

#include "TarselMacCore/LiveSession/FakeSessionTransport.h"
#include "support/MemoryKeychain.h"
#include "support/TaskRunner.h"

#include "Platform/Preferences.h"
#include "TarselMac/Appearance/SystemAppearance.h"
#include "TarselMac/Demo/DemoWorkspaceView.h"
#include "TarselMac/Window/AccountChangeQueue.h"
#include "TarselMac/Window/ConnectingView.h"
#include "TarselMac/Window/GateView.h"
#include "TarselMac/Window/TarselWindowRoot.h"
#include "TarselMacCore/Accounts/SessionKeychain.h"
#include "TarselMacCore/Demo/PrototypeModel.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <deque>

namespace {

using namespace TarselMac;
using namespace TarselMacCore;
using LiveSessionFakes::FakeSessionTransport;
using LiveSessionFakes::Gate;
using TestSupport::waitUntil;

// Two calls with the same origin give equal accounts, which lets the restore test compare the
// session's account with a fresh one. The default origin also supplies the connecting title and
// the "register:" entry in the call log.
ZerezuvAccount account(QString origin = QStringLiteral("http://127.0.0.1:8799"))
{
    return ZerezuvAccount{std::move(origin), QStringLiteral("zuv_session"), QStringLiteral("cookie"),
                          QStringLiteral("user-1")};
}

// One live session over fake transports, the fakes of the neighbours and in-memory preferences and keychain.
struct Harness {
    // Declared before the fakes because their initialisers take it, and members are initialised in
    // declaration order.
    std::shared_ptr<QStringList> calls = std::make_shared<QStringList>();
    ShellFakes::FakeLocalServices services{calls};
    ShellFakes::FakeComputerUse computer{calls};
    ShellFakes::FakeComputerBridge bridge{calls};
    // One store is handed to each window made by root(), so a preference written through one
    // window can reach another.
    std::shared_ptr<Platform::Preferences> defaults = std::make_shared<Platform::Preferences>();
    std::shared_ptr<TestSupport::MemoryKeychain> keychain = std::make_shared<TestSupport::MemoryKeychain>();
    SystemAppearance system;
    // Transports prepared by a test, used front first. Those handed out are kept in transports,
    // where back() is the one from the latest connection.
    std::deque<std::shared_ptr<FakeSessionTransport>> nextTransports;
    std::vector<std::shared_ptr<FakeSessionTransport>> transports;
    std::unique_ptr<LiveSessionModel> live;
    // Declared last so that it is destroyed first, while the services and bridge it holds pointers
    // to still exist.
    std::unique_ptr<AccountChangeQueue> accounts;

    Harness()
    {
        LiveSessionModel::Collaborators collaborators;
        // The factory captures this, so the Harness must stay where it was built for as long as
        // the session can connect.
        collaborators.makeTransport = [this](const ZerezuvAccount &a) -> SessionContracts {
            // Thrown before the queue is touched, so a failed attempt neither uses up a prepared
            // transport nor adds an entry to transports.
            if (a.origin.startsWith(u"ftp"))
                throw TarselTransportError::badOrigin();
            // This is a shared_ptr of its own, not a reference to the queue's front, so the
            // transport survives the pop below. With nothing prepared, a plain fake is made, and a
            // test that doesn't care about timing can skip the set-up.
            auto transport =
                nextTransports.empty() ? std::make_shared<FakeSessionTransport>() : nextTransports.front();
            if (!nextTransports.empty())
                nextTransports.pop_front();
            transports.push_back(transport);
            return transport->contracts();
        };
        live = std::make_unique<LiveSessionModel>(std::move(collaborators));
        accounts = std::make_unique<AccountChangeQueue>(
            &services, &bridge, []() -> QCoro::Task<QString> { co_return QStringLiteral("install-1"); });
    }

    // Windows from the same Harness share its session, account queue, preferences and keychain.
    // The environment mostly holds plain pointers to Harness members, so the window must not
    // outlive the Harness.
    std::unique_ptr<TarselWindowRoot> root(TarselMacLaunchMode mode = TarselMacLaunchMode::live)
    {
        WindowEnvironment environment;
        environment.live = live.get();
        environment.services = &services;
        environment.computer = &computer;
        environment.bridge = &bridge;
        environment.accounts = accounts.get();
        environment.systemAppearance = &system;
        environment.defaults = defaults;
        environment.keychain = keychain;
        return std::make_unique<TarselWindowRoot>(std::move(environment), mode);
    }

    // A transport whose roster waits until the test opens the returned gate: the session stays connecting.
    Gate holdNextRoster()
    {
        auto transport = std::make_shared<FakeSessionTransport>();
        Gate gate;
        // The transport keeps a copy of the gate that is returned, and the tests rely on open() on
        // the returned one to release the roster.
        transport->rosterGate = gate;
        // The reply is queued now so that an empty fleet is ready once the gate opens and the
        // session can go live.
        transport->rosterReplies.push_back(ZuzodozizOrir::Fleet{});
        nextTransports.push_back(transport);
        return gate;
    }
};

// Gives empty text both for a missing label and for a blank one, so only a comparison with
// non-empty text proves that the label is there.
QString errorText(QWidget *slot)
{
    auto *label = slot->findChild<QLabel *>(QStringLiteral("signIn.error"));
    return label ? label->text() : QString();
}

// Walks one session through signed out, failed, connecting, live and degraded, reading the gate's
// slot at each stage. The demo is checked first in a window of its own, then over a degraded
// session at the end.
TEST(GateView, showsTheDemoSignInConnectingOrTheShellByDemoFlagAndSessionState)
{
    Harness h;
    auto demo = h.root(TarselMacLaunchMode::localDemo);
    EXPECT_EQ(demo->gate()->slot(), GateView::Slot::demo);
    EXPECT_EQ(demo->gate()->current()->objectName(), u"gate.demo"_qs);
    // The slot holds the demo workspace over the window's own demo model, and leaving it clears the flag.
    auto *workspace = demo->gate()->current()->findChild<DemoWorkspaceView *>();
    ASSERT_TRUE(workspace);
    demo->demo()->setDestination(TarselMacCore::ViewDestination::memory);
    EXPECT_EQ(workspace->currentPage()->objectName(), u"demo-page-memory"_qs);
    // The system's Reduce Motion reaches the demo's conversation: the demo is made again with it.
    EXPECT_FALSE(workspace->reduceMotion());
    demo->gate()->setReduceMotion([] { return true; });
    // The workspace was replaced by the call above, so it has to be looked up again; the earlier
    // pointer belongs to the old view.
    workspace = demo->gate()->current()->findChild<DemoWorkspaceView *>();
    ASSERT_TRUE(workspace);
    EXPECT_TRUE(workspace->reduceMotion());
    workspace->findChild<QAction *>(QStringLiteral("demo-return"))->trigger();
    EXPECT_FALSE(demo->demoMode());

    auto root = h.root();
    GateView *gate = root->gate();
    EXPECT_EQ(gate->slot(), GateView::Slot::signIn);
    EXPECT_TRUE(errorText(gate->current()).isEmpty()) << "signed out: no initial error";

    // The ftp origin makes the Harness's factory throw, which gives a failed state without any
    // network.
    h.live->connect(account(QStringLiteral("ftp://127.0.0.1")));
    QCoreApplication::processEvents();
    ASSERT_TRUE(h.live->state().is(ConnectionState::Kind::failed));
    EXPECT_EQ(gate->slot(), GateView::Slot::signIn);
    EXPECT_EQ(errorText(gate->current()), h.live->state().text);
    // Keeps the comparison above from passing on two empty texts.
    EXPECT_FALSE(h.live->state().text.isEmpty());

    // Must come before connect(), which takes its transport from the queue. Otherwise a fake
    // without a gate would be used and the connecting screen might not last long enough to be
    // read.
    const Gate roster = h.holdNextRoster();
    h.live->connect(account());
    QCoreApplication::processEvents();
    ASSERT_EQ(gate->slot(), GateView::Slot::connecting);
    auto *connecting = qobject_cast<ConnectingView *>(gate->current());
    ASSERT_NE(connecting, nullptr);
    EXPECT_EQ(connecting->titleLabel()->text(),
              QStringLiteral("Connecting to 127.0.0.1:8799") + QChar(0x2026));

    roster.open();
    ASSERT_TRUE(waitUntil([&] { return h.live->state() == ConnectionState::live(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(gate->slot(), GateView::Slot::shell);
    // Kept so that the degraded check can compare the widget itself: a rebuilt shell would have
    // the same object name but lose what the user had open.
    QWidget *shell = gate->current();
    EXPECT_EQ(shell->objectName(), u"liveShell"_qs) << "the window root makes the signed-in shell";

    h.transports.back()->streams.back()->close(true);
    ASSERT_TRUE(waitUntil([&] { return h.live->state().is(ConnectionState::Kind::degraded); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(gate->slot(), GateView::Slot::shell);
    EXPECT_EQ(gate->current(), shell) << "degraded keeps the same shell";

    // The demo flag wins over every state, and leaving the demo shows the session again.
    root->setDemoMode(true);
    // Read without running the event loop, so setDemoMode has to switch the slot before it
    // returns.
    EXPECT_EQ(gate->slot(), GateView::Slot::demo);
    root->setDemoMode(false);
    EXPECT_EQ(gate->slot(), GateView::Slot::shell);
}

TEST(GateView, cancelAndEscapeOnTheConnectingScreenCancelConnecting)
{
    Harness h;
    auto root = h.root();
    root->show();
    root->activateWindow();
    // Escape is handled as a shortcut, and Qt matches shortcuts against the active window.
    ASSERT_TRUE(QTest::qWaitForWindowActive(root.get()));
    // Lets the start-up's session restore end first, so that it can't overlap with the connections
    // made below.
    ASSERT_TRUE(waitUntil([&] { return root->finishedStartUps() == 1; }));

    // Both rounds use the same window and session, so the second also shows that connecting works
    // again after a cancel.
    for (const bool useEscape : {true, false}) {
        const Gate roster = h.holdNextRoster();
        h.live->connect(account());
        QCoreApplication::processEvents();
        auto *connecting = qobject_cast<ConnectingView *>(root->gate()->current());
        ASSERT_NE(connecting, nullptr);
        ASSERT_NE(connecting->cancelButton(), nullptr);
        ASSERT_TRUE(waitUntil([&] { return connecting->cancelButton()->isVisible(); }));
        EXPECT_EQ(connecting->cancelButton()->objectName(), u"connecting-cancel"_qs);
        if (useEscape)
            QTest::keyClick(root->windowHandle(), Qt::Key_Escape);
        else
            QTest::mouseClick(connecting->cancelButton(), Qt::LeftButton);
        // A shortcut presses the button visibly: its click comes a moment later.
        waitUntil([&] { return h.live->state() == ConnectionState::signedOut(); }, std::chrono::seconds(2));
        QCoreApplication::processEvents();
        EXPECT_EQ(h.live->state(), ConnectionState::signedOut()) << (useEscape ? "Escape" : "Cancel");
        EXPECT_EQ(root->gate()->slot(), GateView::Slot::signIn);
        // Opened only after the checks, so it is the cancel, not a roster reply, that ended the
        // connecting state.
        roster.open();
    }
}

TEST(ConnectingView, namesTheServerWhenThereIsOne)
{
    EXPECT_EQ(ConnectingView::title(QStringLiteral("example.com:8443")),
              QStringLiteral("Connecting to example.com:8443") + QChar(0x2026));
    EXPECT_EQ(ConnectingView::title(std::nullopt), QStringLiteral("Connecting") + QChar(0x2026));
    // With an empty second argument there is no cancel button at all, so users of cancelButton()
    // must allow for null.
    ConnectingView withoutCancel(std::nullopt, {});
    EXPECT_EQ(withoutCancel.cancelButton(), nullptr);
}

TEST(TarselWindowRootStartUp, aSavedSessionIsRestoredAndConnects)
{
    Harness h;
    // Saved before the window is shown, because the start-up reads the keychain.
    TestSupport::runTask(SessionKeychain::save(account(), h.keychain));
    const Gate roster = h.holdNextRoster();
    auto root = h.root();
    root->show();
    ASSERT_TRUE(waitUntil([&] { return root->finishedStartUps() == 1; }));
    // The start-up counts as finished while the roster is still held, so it does not wait for the
    // session to go live.
    EXPECT_EQ(h.live->state(), ConnectionState::connecting());
    EXPECT_EQ(h.live->account(), account());
    QCoreApplication::processEvents();
    EXPECT_EQ(root->gate()->slot(), GateView::Slot::connecting);
    EXPECT_FALSE(root->sessionRestoreError().has_value());
    EXPECT_EQ(root->restoreAlert(), nullptr);
    // Only the first three calls are compared, since the account's own calls come after them in
    // their own time; the registration is waited for below.
    EXPECT_EQ(h.calls->mid(0, 3),
              (QStringList{u"computer.initialize"_qs, u"services.start"_qs, u"bridge.start"_qs}));
    ASSERT_TRUE(waitUntil([&] { return h.calls->contains(u"register:http://127.0.0.1:8799"_qs); }));
    EXPECT_EQ(h.bridge.registration()->installID, u"install-1"_qs);
    roster.open();
}

TEST(TarselWindowRootStartUp, withoutASavedSessionTheSignInShowsAndTheComputerIsUnpaired)
{
    Harness h;
    auto root = h.root();
    root->show();
    ASSERT_TRUE(waitUntil([&] { return root->finishedStartUps() == 1; }));
    EXPECT_EQ(root->gate()->slot(), GateView::Slot::signIn);
    EXPECT_EQ(root->restoreAlert(), nullptr);
    EXPECT_EQ(*h.calls, (QStringList{u"computer.initialize"_qs, u"services.start"_qs, u"bridge.start"_qs,
                                     u"follow:none"_qs, u"unpair"_qs}));
}

TEST(TarselWindowRootStartUp, aKeychainFailureShowsTheRestoreAlertUntilOK)
{
    Harness h;
    // Only reading fails, and it is set before show() so that the start-up's restore meets it.
    h.keychain->failWith(TestSupport::MemoryKeychain::Operation::read, Platform::KeychainStatus::authFailed);
    auto root = h.root();
    root->show();
    ASSERT_TRUE(waitUntil([&] { return root->finishedStartUps() == 1; }));
    ASSERT_TRUE(root->sessionRestoreError().has_value());
    // Built from the error type itself, so the test follows its wording instead of repeating it.
    const QString expected =
        SessionKeychainError(SessionKeychainErrorKind::loadFailed, Platform::KeychainStatus::authFailed)
            .errorDescription();
    EXPECT_EQ(*root->sessionRestoreError(), expected);
    QMessageBox *alert = root->restoreAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_TRUE(alert->isVisible());
    EXPECT_EQ(alert->windowTitle(), u"Could not restore sign-in"_qs);
    EXPECT_EQ(alert->text(), u"Could not restore sign-in"_qs);
    EXPECT_EQ(alert->informativeText(), expected);
    ASSERT_EQ(alert->buttons().size(), 1);
    EXPECT_EQ(alert->buttons().first()->text(), u"OK"_qs);
    EXPECT_EQ(alert->buttonRole(alert->buttons().first()), QMessageBox::RejectRole);
    EXPECT_EQ(root->gate()->slot(), GateView::Slot::signIn);
    // A failed restore ends like a signed-out start: the last two calls follow no account and
    // unpair the computer.
    EXPECT_EQ(h.calls->mid(h.calls->size() - 2), (QStringList{u"follow:none"_qs, u"unpair"_qs}));

    QTest::mouseClick(alert->buttons().first(), Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_FALSE(root->sessionRestoreError().has_value());
    // Accepts an alert that is gone or merely hidden, so the test does not depend on when the box
    // is deleted.
    EXPECT_TRUE(root->restoreAlert() == nullptr || !root->restoreAlert()->isVisible());
}

TEST(TarselWindowRootStartUp, theDemoStartsNothingAndLeavingItRunsTheStartUp)
{
    Harness h;
    auto root = h.root(TarselMacLaunchMode::localDemo);
    root->show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(h.calls->isEmpty());
    root->setDemoMode(false);
    ASSERT_TRUE(waitUntil([&] { return root->finishedStartUps() == 1; }));
    EXPECT_TRUE(h.calls->contains(u"services.start"_qs));
}

TEST(TarselWindowRootAppearance, oneChoiceIsKeptInStepAcrossWindowsAndTheDemo)
{
    Harness h;
    // Starts light, so the dark scheme checked below can only come from the stored choice.
    h.system.setColorScheme(ColorScheme::light);
    auto first = h.root(TarselMacLaunchMode::localDemo);
    auto second = h.root();

    first->demo()->setAppearance(Appearance::dark);
    QCoreApplication::processEvents();
    EXPECT_EQ(h.defaults->stringValue(QLatin1String(TarselWindowRoot::appearanceKey)), u"dark"_qs);
    EXPECT_EQ(second->demo()->appearance(), Appearance::dark);
    EXPECT_EQ(TarselAppearance::colorScheme(first.get()), ColorScheme::dark);
    EXPECT_EQ(TarselAppearance::colorScheme(second.get()), ColorScheme::dark);

    // A choice stored elsewhere (the settings window writes the preference) reaches every window's demo.
    h.defaults->setString(QLatin1String(TarselWindowRoot::appearanceKey), QStringLiteral("light"));
    QCoreApplication::processEvents();
    EXPECT_EQ(first->demo()->appearance(), Appearance::light);
    EXPECT_EQ(second->demo()->appearance(), Appearance::light);
    EXPECT_EQ(TarselAppearance::colorScheme(first.get()), ColorScheme::light);

    // Any other stored text is the system's appearance, and the windows follow the system's scheme.
    h.system.setColorScheme(ColorScheme::dark);
    // The capital letter matters: stored values are matched by case, so "Dark" is not the dark
    // choice. The dark scheme seen below is the system's, which the switch back to light then
    // confirms.
    h.defaults->setString(QLatin1String(TarselWindowRoot::appearanceKey), QStringLiteral("Dark"));
    QCoreApplication::processEvents();
    EXPECT_EQ(first->demo()->appearance(), Appearance::system);
    EXPECT_EQ(second->demo()->appearance(), Appearance::system);
    EXPECT_EQ(TarselAppearance::colorScheme(second.get()), ColorScheme::dark);
    h.system.setColorScheme(ColorScheme::light);
    // Read without running the event loop, so a system change has to reach the window at once.
    EXPECT_EQ(TarselAppearance::colorScheme(second.get()), ColorScheme::light);
}

// Signs in and out while one fake is slow. With a slow bridge the registration has already begun,
// so it is logged before the sign-out's calls; with slow services the sign-out overtakes it during
// the 200 ms follow, and no registration is made.
TEST(AccountChangeQueue, aSignOutRightAfterASignInEndsWithFollowNoneAndUnpair)
{
    struct Case {
        const char *name;
        std::chrono::milliseconds followDelay;
        std::chrono::milliseconds registerDelay;
        QStringList expected;
    };
    const QString origin = account().origin;
    const Case cases[] = {
        {"slow bridge",
         std::chrono::milliseconds(0),
         std::chrono::milliseconds(200),
         {u"follow:"_qs + origin, u"register:"_qs + origin, u"follow:none"_qs, u"unpair"_qs}},
        // The sign-in's registration is skipped: its revision is no longer current once its follow ends.
        {"slow services",
         std::chrono::milliseconds(200),
         std::chrono::milliseconds(0),
         {u"follow:"_qs + origin, u"follow:none"_qs, u"unpair"_qs}},
    };
    for (const Case &c : cases) {
        Harness h;
        h.services.followDelay = c.followDelay;
        h.bridge.registerDelay = c.registerDelay;
        // The window passes the session's account changes on to the queue. It is never shown, so
        // the log holds no start-up calls and begins with the sign-in's follow.
        auto root = h.root();
        const Gate roster = h.holdNextRoster();
        h.live->connect(account());
        // Running the events between the two calls lets the sign-in reach the queue as a change of
        // its own before the sign-out replaces it.
        QCoreApplication::processEvents(); // the sign-in's account change
        h.live->disconnect();
        QCoreApplication::processEvents(); // the sign-out's
        ASSERT_TRUE(waitUntil([&] { return h.calls->contains(u"unpair"_qs); })) << c.name;
        // Asserts that no call follows the unpair: a bounded wait past the slowest delay (200 ms) gives a
        // late one time to be made.
        QTest::qWait(300);
        EXPECT_EQ(*h.calls, c.expected) << c.name;
        EXPECT_FALSE(h.bridge.registration().has_value()) << c.name;
        roster.open();
    }
}

} // namespace
