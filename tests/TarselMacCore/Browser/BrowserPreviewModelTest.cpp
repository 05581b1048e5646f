// The browser preview's model over a stand-in server whose replies arrive when the test says: one read at a
// time and none during an operation, stale results dropped, failures worded, the operations' conditions.
#include "TarselMacCore/Browser/BrowserPreviewModel.h"
#include "TarselMacCore/Browser/FakeBrowserPanel.h"
#include "TarselMacCore/Browser/UnavailableBrowserPreviewTransport.h"
#include "TarselMacCore/Transport/TransportFailure.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

using namespace TarselMacCore;
using namespace BrowserTest;

namespace {

// Tests start an operation, then answer or fail the call recorded by the fake panel, so each reply
// arrives at a chosen moment. The model reads its time through a lambda over `now`, which lets a
// test move the clock by assigning to it.
class BrowserPreviewModelTest : public ::testing::Test {
protected:
    BrowserPreviewModelTest()
        : model(
              QStringLiteral("bot-1"), server, nullptr, [this] { return now; }, quiet)
    {
    }

    // The model with a known state: a first read answered with a running browser and an image.
    void showRunning(BrowserPreviewProfile profile = BrowserPreviewProfile::bot)
    {
        // Polling sends its first read at once. It has to be answered here, because an unanswered
        // read would make later refreshes do nothing.
        model.pollContinuously();
        answer(calls().last(), frameOf(running(profile)));
        // A fatal assertion leaves only this helper; the calling test carries on after recording
        // the failure.
        ASSERT_TRUE(model.state() && model.state()->running);
    }
    // Follows the current `server`, so a test that replaces it must also build its own model over
    // the new one.
    Calls &calls() { return *server->calls; }
    // QCoro tasks start running when called and continue after the Task object is dropped. The
    // operation has therefore reached its first wait by the time this returns, and the test can
    // look at the call it sent.
    void run(QCoro::Task<> task) { Q_UNUSED(task); }

    // The polling pause is long enough that no timed read interferes with a test's own.
    static constexpr std::chrono::hours quiet{1};
    // The panel and the clock are declared before the model because members are initialised in
    // declaration order and the model's initialiser uses them.
    std::shared_ptr<FakeBrowserPanel> server = std::make_shared<FakeBrowserPanel>();
    QDateTime now = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
    BrowserPreviewModel model;
};

TEST_F(BrowserPreviewModelTest, ReadsAreSkippedWhileOneIsOnItsWayOrAnOperationRuns)
{
    model.pollContinuously();
    ASSERT_EQ(calls().count("frame"), 1);
    run(model.refresh());
    EXPECT_EQ(calls().count("frame"), 1) << "a read is already on its way";
    answer(calls().last(), frameOf(running()));

    // The operation marks the model busy before its reply arrives, and that is what holds the next
    // refresh back.
    run(model.navigate(QStringLiteral("https://b.example")));
    ASSERT_EQ(model.busy(), BrowserPreviewAction::navigate);
    run(model.refresh());
    EXPECT_EQ(calls().count("frame"), 1) << "no reads while an operation runs";
    // Ending the navigation lifts the block, so the refresh that follows is the second read.
    answer(calls().last(), running());
    run(model.refresh());
    EXPECT_EQ(calls().count("frame"), 2);
}

TEST_F(BrowserPreviewModelTest, StaleReadsChangeNothingButReleaseTheirSlot)
{
    // Three things that can overtake a read in flight: polling stops, polling starts afresh, or an
    // operation begins.
    enum class Meanwhile { deactivate, newLifecycle, operation };
    for (const Meanwhile meanwhile : {Meanwhile::deactivate, Meanwhile::newLifecycle, Meanwhile::operation}) {
        SCOPED_TRACE(int(meanwhile));
        // A fresh panel for each round, so the recorded calls do not mix with those of the round
        // before.
        server = std::make_shared<FakeBrowserPanel>();
        BrowserPreviewModel m(QStringLiteral("bot-1"), server, nullptr, &QDateTime::currentDateTimeUtc,
                              quiet);
        m.pollContinuously();
        // Sets the state and image that must survive the stale reply.
        answer(calls().last(), frameOf(running(), QByteArray("old")));
        run(m.refresh());
        // Kept by its own record, because in the operation round the navigation becomes the last
        // call.
        const auto stale = calls().last();
        ASSERT_EQ(stale->operation, "frame");
        switch (meanwhile) {
        case Meanwhile::deactivate:
            m.deactivate();
            break;
        case Meanwhile::newLifecycle:
            m.pollContinuously(); // its own first read is skipped: the stale one still holds the slot
            break;
        case Meanwhile::operation:
            run(m.navigate(QStringLiteral("https://b.example")));
            break;
        }
        // Counted after the interruption, so a navigation already sent is included and only the
        // final refresh can raise the number.
        const auto sent = calls().list.size();
        // Both the profile and the image differ from what is shown, so a leak of either would be
        // noticed.
        answer(stale, frameOf(running(BrowserPreviewProfile::guest), QByteArray("new")));
        EXPECT_EQ(m.state()->profile, BrowserPreviewProfile::bot);
        EXPECT_EQ(m.frame(), QByteArray("old"));
        EXPECT_FALSE(m.error());
        // The navigation must end first: while it runs, a refresh is skipped and the freed slot
        // could not be shown.
        if (meanwhile == Meanwhile::operation)
            answer(calls().last(), running());
        // The slot is free again: the next read goes out.
        run(m.refresh());
        // Holds after deactivation too: a refresh asked for directly still goes out.
        ASSERT_EQ(calls().list.size(), sent + 1);
        EXPECT_EQ(calls().last()->operation, "frame");
    }
}

TEST_F(BrowserPreviewModelTest, AFailedReadGoesToErrorFirstThenToPollErrorKeepingTheImage)
{
    model.pollContinuously();
    // Nothing has been shown yet, so the failure has no image to sit beside and becomes the main
    // error.
    fail(calls().last(), TarselTransportError::unreadable());
    EXPECT_EQ(model.error(), QStringLiteral("The browser server returned an invalid response."));
    EXPECT_FALSE(model.pollError());

    run(model.refresh());
    answer(calls().last(), frameOf(running(), QByteArray("image")));
    EXPECT_FALSE(model.error());
    const auto shownAt = model.lastFrameAt();

    // Moves the clock so that a failed read which wrongly updated the frame time would show a
    // difference of five seconds.
    now = now.addSecs(5);
    run(model.refresh());
    // Now a state is known, so the failure goes to the poll error and leaves the image up. A 503
    // without a message gets the general sentence.
    fail(calls().last(), TarselTransportError::server(503));
    EXPECT_FALSE(model.error());
    EXPECT_EQ(model.pollError(), QStringLiteral("The browser request was not accepted. Please retry."));
    EXPECT_EQ(model.frame(), QByteArray("image"));
    EXPECT_EQ(model.lastFrameAt(), shownAt);

    // The next good read clears the poll error, and the frame time catches up with the clock.
    run(model.refresh());
    answer(calls().last(), frameOf(running(), QByteArray("image-2")));
    EXPECT_FALSE(model.error());
    EXPECT_FALSE(model.pollError());
    EXPECT_EQ(model.lastFrameAt(), now);
}

TEST_F(BrowserPreviewModelTest, AStoppedStateDropsItsImageYetTheFrameTimeMoves)
{
    showRunning();
    now = now.addSecs(3);
    run(model.refresh());
    // A default state is not running, so the image sent with it is dropped. The reply did carry
    // one, though, and that is what moves the frame time.
    answer(calls().last(), frameOf(BrowserPanelState{}, QByteArray("left-over")));
    EXPECT_FALSE(model.frame());
    EXPECT_EQ(model.lastFrameAt(), now);
    // A reply without an image leaves the time alone.
    const auto before = model.lastFrameAt();
    // The clock moves again, so an unchanged time below shows that a reply without an image does
    // not touch it.
    now = now.addSecs(3);
    run(model.refresh());
    answer(calls().last(), frameOf(running(), std::nullopt));
    EXPECT_EQ(model.lastFrameAt(), before);
}

TEST_F(BrowserPreviewModelTest, OperationsOutsideTheirConditionSendNothing)
{
    struct Case {
        const char *name;
        bool browserRunning;
        std::function<QCoro::Task<>(BrowserPreviewModel &)> operation;
    };
    // Each starting state breaks a condition of its operation. The blank agent page is tried on a
    // stopped browser, where a real address would first send a start; sending nothing shows that
    // the address is checked before that.
    const Case cases[] = {
        {"start while running", true,
         [](BrowserPreviewModel &m) { return m.start(BrowserPreviewProfile::guest); }},
        {"stop while stopped", false, [](BrowserPreviewModel &m) { return m.stop(); }},
        {"navigate while stopped", false,
         [](BrowserPreviewModel &m) { return m.navigate(QStringLiteral("https://a.example")); }},
        {"switch to the same profile", true,
         [](BrowserPreviewModel &m) { return m.switchProfile(BrowserPreviewProfile::bot); }},
        {"agent page of spaces", false,
         [](BrowserPreviewModel &m) { return m.openAgentPage(QStringLiteral("  \n ")); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server = std::make_shared<FakeBrowserPanel>();
        BrowserPreviewModel m(QStringLiteral("bot-1"), server, nullptr, &QDateTime::currentDateTimeUtc,
                              quiet);
        m.pollContinuously();
        answer(calls().last(), frameOf(c.browserRunning ? running() : BrowserPanelState{}));
        // Taken after the first read, so any call made by the operation would change the count.
        const size_t sent = calls().list.size();
        run(c.operation(m));
        EXPECT_EQ(calls().list.size(), sent);
        // A refused operation must not leave the model marked busy, which would block reads and
        // later operations.
        EXPECT_FALSE(m.busy());
    }
}

TEST_F(BrowserPreviewModelTest, AnOperationShowsItsOwnStateAndClearsTheImage)
{
    // Starts on the guest profile so that the return to the default profile after stopping is
    // visible.
    showRunning(BrowserPreviewProfile::guest);
    ASSERT_TRUE(model.frame());
    run(model.stop());
    EXPECT_EQ(model.busy(), BrowserPreviewAction::stop);
    run(model.navigate(QStringLiteral("https://ignored.example")));
    EXPECT_EQ(calls().last()->operation, "stop") << "a second operation is ignored, not queued";
    // Stopping returns no state of its own, so the model sets a default one and clears the image
    // and its time.
    answer(calls().last(), {});
    EXPECT_FALSE(model.busy());
    EXPECT_EQ(model.state(), BrowserPanelState{}) << "stopped, with the teammate's profile";
    EXPECT_FALSE(model.frame());
    EXPECT_FALSE(model.lastFrameAt());

    run(model.start(BrowserPreviewProfile::bot));
    BrowserPanelState refused = running();
    // The request succeeds but the state carries an error, and that text must reach the model's
    // error even though the browser is running.
    refused.error = QStringLiteral("The page could not be loaded.");
    answer(calls().last(), refused);
    EXPECT_EQ(calls().last()->argument, "bot");
    EXPECT_EQ(model.error(), QStringLiteral("The page could not be loaded.")) << "the server's own sentence";
}

TEST_F(BrowserPreviewModelTest, SwitchingProfileStopsThenStarts)
{
    showRunning();
    run(model.switchProfile(BrowserPreviewProfile::guest));
    // One busy value covers both the stop and the start, so the page sees a single action.
    EXPECT_EQ(model.busy(), BrowserPreviewAction::profile);
    ASSERT_EQ(calls().last()->operation, "stop");
    // Answering the stop resumes the waiting switch, which sends its start before the next line
    // checks for it.
    answer(calls().last(), {});
    ASSERT_EQ(calls().last()->operation, "start");
    EXPECT_EQ(calls().last()->argument, "guest");
    answer(calls().last(), running(BrowserPreviewProfile::guest));
    EXPECT_EQ(model.state()->profile, BrowserPreviewProfile::guest);
    EXPECT_FALSE(model.busy());
}

TEST_F(BrowserPreviewModelTest, TheAgentPageStartsTheTeammateProfileFirstWhenStopped)
{
    model.pollContinuously();
    // A known, stopped state is needed here: it is what makes the agent page send a start before
    // navigating.
    answer(calls().last(), frameOf(BrowserPanelState{}, std::nullopt));
    run(model.openAgentPage(QStringLiteral("https://visited.example/")));
    ASSERT_EQ(calls().last()->operation, "start");
    EXPECT_EQ(calls().last()->argument, "bot");
    // Busy already says navigate during the start, because the start is only a step towards the
    // address.
    EXPECT_EQ(model.busy(), BrowserPreviewAction::navigate);
    answer(calls().last(), running());
    ASSERT_EQ(calls().last()->operation, "navigate");
    EXPECT_EQ(calls().last()->argument, "https://visited.example/");
    EXPECT_EQ(model.busy(), BrowserPreviewAction::navigate);
    answer(calls().last(), running(BrowserPreviewProfile::bot, QStringLiteral("https://visited.example/")));
    EXPECT_EQ(model.state()->url, QStringLiteral("https://visited.example/"));

    // Running already: straight to the address.
    const size_t sent = calls().list.size();
    // With the browser running, exactly one call is added: the navigation, with no start before
    // it.
    run(model.openAgentPage(QStringLiteral("https://second.example/")));
    EXPECT_EQ(calls().list.size(), sent + 1);
    EXPECT_EQ(calls().last()->operation, "navigate");
}

TEST_F(BrowserPreviewModelTest, DeactivatingAbortsTheOperationAndIgnoresItsEnd)
{
    showRunning();
    const auto shown = model.state();
    run(model.navigate(QStringLiteral("https://slow.example")));
    // Held so that its aborted flag can be read later and compared with the last call.
    const auto request = calls().last();
    model.deactivate();
    EXPECT_FALSE(model.busy()) << "cleared at once";
    // Busy is checked before this line and the abort after it: the model clears itself at once,
    // while the cancellation may need the event loop to reach the request.
    settle();
    EXPECT_TRUE(request->aborted) << "the request in flight is aborted";
    EXPECT_EQ(model.state(), shown);
    EXPECT_FALSE(model.error()) << "its cancellation is not shown";
    // Neither operation may send anything, so the abandoned navigation must still be the last
    // recorded call.
    run(model.start(BrowserPreviewProfile::guest));
    run(model.stop());
    EXPECT_EQ(calls().last(), request) << "operations are refused until polling starts again";

    // A switch whose stop ends after a new lifecycle does not go on to start.
    model.pollContinuously();
    answer(calls().last(), frameOf(running()));
    run(model.switchProfile(BrowserPreviewProfile::guest));
    const auto stopping = calls().last();
    // A second polling start while the stop is pending makes the switch belong to an earlier
    // lifecycle.
    model.pollContinuously();
    answer(stopping, {});
    // Counts the whole test, so it also confirms that the start tried while inactive sent nothing.
    EXPECT_EQ(calls().count("start"), 0);
}

TEST_F(BrowserPreviewModelTest, FailuresAreWordedForThePage)
{
    using Kind = TransportFailure::Kind;
    // A server message is shown as it stands, but a missing or empty one falls back to the general
    // sentence. A transfer failure shows its own text, and the other kinds have fixed sentences.
    const std::pair<std::optional<TransportFailure>, QString> cases[] = {
        {TransportFailure::make(Kind::signInFailed, 401), "Sign in again to use Browser."},
        {TransportFailure::make(Kind::server, 409,
                                QStringLiteral("Four browser previews are open already. Stop one first.")),
         "Four browser previews are open already. Stop one first."},
        {TransportFailure::make(Kind::server, 409), "The browser request was not accepted. Please retry."},
        {TransportFailure::make(Kind::server, 409, QString()),
         "The browser request was not accepted. Please retry."},
        {TransportFailure::make(Kind::badOrigin), "The Tarsel server address is invalid."},
        {TransportFailure::make(Kind::redirectRefused),
         "The browser request was redirected and was stopped."},
        {TransportFailure::make(Kind::noSession),
         "Your Tarsel session has ended. Sign in again to use Browser."},
        {TransportFailure::make(Kind::unreadable), "The browser server returned an invalid response."},
        {TransportFailure::make(Kind::cancelled), "The browser request was cancelled."},
        {TransportFailure::make(Kind::transfer, 0, QStringLiteral("Connection refused")),
         "Connection refused"},
    };
    for (const auto &[failure, expected] : cases)
        EXPECT_EQ(BrowserPreviewModel::sentence(failure), expected);

    // Through the model: a refused start shows the server's sentence.
    model.pollContinuously();
    // The browser is reported as stopped because a start is ignored while one is running.
    answer(calls().last(), frameOf(BrowserPanelState{}, std::nullopt));
    run(model.start(BrowserPreviewProfile::bot));
    fail(calls().last(), TarselTransportError::server(409, QStringLiteral("Chromium is not installed.")));
    EXPECT_EQ(model.error(), QStringLiteral("Chromium is not installed."));
    EXPECT_FALSE(model.busy());
}

TEST_F(BrowserPreviewModelTest, WithoutAServerClientEverythingReportsTheBadAddress)
{
    // A null client still gives a usable model, whose requests fail with the bad-address error.
    // The returned owner must stay in scope as long as the reference to it is used.
    auto owned = BrowserPreviewModel::forSession(QStringLiteral("bot-1"), nullptr);
    BrowserPreviewModel &m = *owned;
    m.pollContinuously();
    // Lets the event loop deliver the failure before the error is read.
    settle();
    EXPECT_EQ(m.error(), QStringLiteral("The Tarsel server address is invalid."));
    run(m.start(BrowserPreviewProfile::bot));
    settle();
    EXPECT_EQ(m.error(), QStringLiteral("The Tarsel server address is invalid."));
    EXPECT_FALSE(m.busy());
    m.deactivate();
}

TEST_F(BrowserPreviewModelTest, PollingReadsAtOnceThenAPauseAfterEachRead)
{
    // A pause of 40 ms replaces the fixture's hour, since here the timed reads are what is being
    // tested.
    BrowserPreviewModel m(QStringLiteral("bot-1"), server, nullptr, &QDateTime::currentDateTimeUtc,
                          std::chrono::milliseconds(40));
    m.pollContinuously();
    EXPECT_EQ(calls().count("frame"), 1);
    QElapsedTimer clock;
    clock.start();
    // A slow read: nothing else goes out while it is on its way.
    while (clock.elapsed() < 120)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    // The 120 ms wait spans three pauses, so a timer running regardless of the read in flight
    // would have sent more by now.
    EXPECT_EQ(calls().count("frame"), 1);
    answer(calls().last(), frameOf(running()));
    // Restarted right after the answer, so the elapsed time is the pause following the end of the
    // read.
    clock.restart();
    // The two-second cap turns a read that never comes into a failed check instead of a hang.
    while (calls().count("frame") < 2 && clock.elapsed() < 2000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    EXPECT_EQ(calls().count("frame"), 2);
    // The bound is 5 ms below the pause to allow for a timer that fires slightly early.
    EXPECT_GE(clock.elapsed(), 35) << "measured from the end of the read";
    m.deactivate();
    // Lets the cancellation finish before the quiet period is measured.
    settle();
    clock.restart();
    // Waits more than two pauses, long enough for a surviving poll loop to show itself.
    while (clock.elapsed() < 100)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    EXPECT_EQ(calls().count("frame"), 2) << "no polling after deactivate";
}

} // namespace
