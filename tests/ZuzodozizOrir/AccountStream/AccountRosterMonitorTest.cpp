// The account roster monitor driven by fake dependencies: streams the test feeds frame by frame, reads
// it answers one by one, and sleeps it fires by hand.
#include "ZuzodozizOrir/AccountStream/AccountRosterMonitor.h"
#include "ZuzodozizOrir/Async/WakeUp.h"
#include "ZuzodozizOrir/CompanionLink/APIError.h"

#include "support/TaskRunner.h"

#include <gtest/gtest.h>

#include <memory>

using namespace ZuzodozizOrir;
using TestSupport::waitUntil;

namespace {

using Phase = AccountChangeLifecycle::Phase;

// A stream the test feeds: frames wait in a queue; the stream ends when told to (or throws the error).
struct FakeStream {
    // Holds what the monitor passed to connect for this stream, so a test can check where a
    // reconnect resumes from.
    std::optional<QString> lastEventID;
    CancellationToken token;
    QList<StreamFrame> queued;
    bool finished = false;
    std::exception_ptr error;
    // A token can be cancelled only once, so it serves as a single wake-up and wake() replaces it
    // each time.
    CancellationToken poke;

    void push(StreamFrame frame)
    {
        queued.append(std::move(frame));
        wake();
    }
    void finish(std::exception_ptr failure = nullptr)
    {
        finished = true;
        error = std::move(failure);
        wake();
    }
    void wake()
    {
        // The fresh token is in place before the old one is cancelled. If the cancel resumes
        // play() straight away, its next wait registers on the new token and not on the spent one.
        const CancellationToken woken = poke;
        poke = CancellationToken();
        woken.cancel();
    }
};

// Takes the shared pointer by value so the coroutine frame keeps the stream alive while suspended.
// Queued frames are drained before the end is looked at, so frames pushed just before finish() are
// still delivered.
QCoro::AsyncGenerator<StreamFrame> play(std::shared_ptr<FakeStream> stream)
{
    for (;;) {
        while (!stream->queued.isEmpty())
            co_yield stream->queued.takeFirst();
        if (stream->finished) {
            if (stream->error)
                std::rethrow_exception(stream->error);
            co_return;
        }
        // Turns a cancelled token into an exception. It comes after the queue and the end check,
        // so both of those win over a cancellation.
        stream->token.throwIfCancelled();
        // Each wait needs its own WakeUp, since awaiting consumes it. Either a poke from the test
        // or the monitor's cancellation ends the wait, and the loop then looks at everything
        // again.
        WakeUp wake;
        wake.onCancel(stream->poke);
        wake.onCancel(stream->token);
        co_await std::move(wake);
    }
}

// A call the test answers when it wants.
template <typename T> struct Pending {
    CancellationToken answered;
    std::optional<T> value;
    void answer(T result)
    {
        // The value goes in before the token is cancelled, because the woken reader dereferences
        // it without checking.
        value = std::move(result);
        answered.cancel();
    }
};

// Returns at once when the answer is already there, otherwise waits for it. The pointer is held by
// value so the call outlives the suspension.
template <typename T> QCoro::Task<> untilAnswered(std::shared_ptr<Pending<T>> call)
{
    if (!call->answered.isCancelled()) {
        WakeUp wake;
        wake.onCancel(call->answered);
        co_await std::move(wake);
    }
}

// One recorded back-off wait. The test ends it through fired, the monitor by cancelling token.
struct Sleep {
    double seconds = 0;
    CancellationToken token;
    CancellationToken fired;
};

StreamFrame hello(const QString &cursor, bool resumed, std::optional<qint64> seq = std::nullopt)
{
    return {Frame{Frame::Hello{cursor, resumed}}, seq};
}

// Without a seq the ping leaves the cursor where it was; with one, such as 9, the cursor "s:3"
// becomes "s:9".
StreamFrame ping(const QString &scope, std::optional<qint64> seq = std::nullopt)
{
    return {
        Frame{Frame::AccountChange{AccountChangePing{scope, std::nullopt, "phone", "2026-01-01T00:00:00Z"}}},
        seq};
}

// A frame of a type the monitor has no use for, so its seq is the only thing that can have an
// effect.
StreamFrame other(std::optional<qint64> seq)
{
    return {Frame{Frame::Unknown{"whatever"}}, seq};
}

// Everything but the id and the name made from it is fixed, so two bots with the same id compare
// equal and lists can be compared by ids.
AccountBot bot(const QString &id)
{
    return AccountBot{id, "Name " + id, std::nullopt, {"p", "m"}, std::nullopt, "t", false};
}

// Holds the fakes and a log of each callback. Tests count entries in these lists to know how many
// connects, reads and sleeps have begun.
class AccountRosterMonitorTest : public ::testing::Test {
protected:
    AccountRosterMonitorTest()
    {
        AccountRosterMonitor::Dependencies dependencies;
        dependencies.connect = [this](std::optional<QString> lastEventID, CancellationToken token)
            -> QCoro::Task<std::optional<QCoro::AsyncGenerator<StreamFrame>>> {
            auto stream = std::make_shared<FakeStream>();
            stream->lastEventID = std::move(lastEventID);
            stream->token = token;
            // Recorded before the refusal is decided, so the size of streams counts connect
            // attempts, refused ones included.
            streams.append(stream);
            if (refuseNextConnect) {
                // The refusal holds for one connect only; the next attempt gets a stream without
                // the test resetting anything.
                refuseNextConnect = false;
                co_return std::nullopt;
            }
            co_return play(stream);
        };
        dependencies.read = [this]() -> QCoro::Task<AccountRosterReadResult> {
            auto call = std::make_shared<Pending<AccountRosterReadResult>>();
            // Appended before the wait, so a test sees a read as soon as it begins and can answer
            // it later, or leave it hanging.
            reads.append(call);
            auto waiting = untilAnswered(call);
            co_await std::move(waiting);
            co_return *call->value;
        };
        dependencies.sleep = [this](double seconds, CancellationToken token) -> QCoro::Task<> {
            auto sleep = std::make_shared<Sleep>(Sleep{seconds, token, CancellationToken()});
            sleeps.append(sleep);
            WakeUp wake;
            wake.onCancel(sleep->fired);
            wake.onCancel(token);
            co_await std::move(wake);
            // Tells the two ways of waking apart: a fired sleep returns normally, a cancelled one
            // throws, so the caller does not go on to reconnect.
            token.throwIfCancelled();
        };
        // Reads the field at call time, which lets a test set jitter after the constructor has
        // run.
        dependencies.jitter = [this] { return jitter; };
        monitor = std::make_unique<AccountRosterMonitor>(std::move(dependencies));
        monitor->onChange = [this](const QList<AccountBot> &bots) { changes.append(bots); };
        monitor->onPing = [this](const AccountChangePing &ping) { pings.append(ping.scope); };
        monitor->onOpen = [this](bool resumed) { opens.append(resumed); };
    }

    // The newest stream, so its meaning shifts with each connect. A test that still needs an older
    // one must keep its own pointer or index into streams.
    std::shared_ptr<FakeStream> stream() const { return streams.last(); }
    // The condition is true from the start, so this waits for no particular state. Tests call it
    // before checking that something did not happen.
    bool settle()
    {
        return waitUntil([] { return true; }, std::chrono::milliseconds(0));
    }
    // The index is the order in which reads began, counted from 0.
    void answerRead(qsizetype index, AccountRosterReadResult result)
    {
        reads[index]->answer(std::move(result));
    }
    // The hello is not resumed, so opening this way also asks for a read. A failed ASSERT_TRUE
    // here leaves only this helper, not the test that called it.
    void openFresh(const QString &cursor)
    {
        stream()->push(hello(cursor, false));
        ASSERT_TRUE(waitUntil([&] { return monitor->lifecycle().phase() == Phase::open(); }));
    }

    QList<std::shared_ptr<FakeStream>> streams;
    QList<std::shared_ptr<Pending<AccountRosterReadResult>>> reads;
    QList<std::shared_ptr<Sleep>> sleeps;
    bool refuseNextConnect = false;
    double jitter = 0;
    std::unique_ptr<AccountRosterMonitor> monitor;
    QList<QList<AccountBot>> changes;
    QList<QString> pings;
    QList<bool> opens;
};

TEST_F(AccountRosterMonitorTest, ReadsOnActivationHelloAndBotIndexPings)
{
    monitor->update(true, true, 1);
    // The stream and the first read both start on activation; the read does not wait for a hello.
    ASSERT_TRUE(waitUntil([&] { return streams.size() == 1 && reads.size() == 1; }));
    EXPECT_FALSE(stream()->lastEventID);
    answerRead(0, QList<AccountBot>{bot("a")});
    ASSERT_TRUE(waitUntil([&] { return changes.size() == 1; }));
    EXPECT_EQ(monitor->bots(), QList<AccountBot>{bot("a")});

    // A fresh hello reads again; a resumed one would not.
    openFresh("s:3");
    EXPECT_EQ(opens, QList<bool>{false});
    ASSERT_TRUE(waitUntil([&] { return reads.size() == 2; }));
    answerRead(1, QList<AccountBot>{bot("a")});
    stream()->push(ping("bot"));
    stream()->push(ping("bot-index", 9));
    // Both pings reach onPing, but only "bot-index" asks for a read, which makes three. That third
    // read begins only once the second is done, so the check on changes below is not made too
    // early.
    ASSERT_TRUE(waitUntil([&] { return pings.size() == 2 && reads.size() == 3; }));
    EXPECT_EQ(pings, (QList<QString>{"bot", "bot-index"}));
    EXPECT_EQ(changes.size(), 1) << "an equal list is no change";
    EXPECT_EQ(monitor->lifecycle().cursor(), QStringLiteral("s:9"));
    answerRead(2, QList<AccountBot>{bot("a"), bot("b")});
    ASSERT_TRUE(waitUntil([&] { return changes.size() == 2; }));

    // Other frames only move the cursor.
    stream()->push(other(12));
    ASSERT_TRUE(waitUntil([&] { return monitor->lifecycle().cursor() == QStringLiteral("s:12"); }));
    EXPECT_EQ(reads.size(), 3);

    // A failed read keeps the list; a signed-out one empties it.
    stream()->push(ping("bot-index"));
    ASSERT_TRUE(waitUntil([&] { return reads.size() == 4; }));
    answerRead(3, AccountRosterUnavailable::failed);
    stream()->push(ping("bot-index"));
    // The fifth read starts after the failed answer was handled, so the list size checked next is
    // the one the failure left behind.
    ASSERT_TRUE(waitUntil([&] { return reads.size() == 5; }));
    EXPECT_EQ(monitor->bots().size(), 2);
    answerRead(4, AccountRosterUnavailable::signedOut);
    ASSERT_TRUE(waitUntil([&] { return monitor->bots().isEmpty(); }));
}

TEST_F(AccountRosterMonitorTest, ReadsDuringAReadCollapseIntoOneAndClearDropsLateResults)
{
    monitor->update(true, true, 1);
    ASSERT_TRUE(waitUntil([&] { return reads.size() == 1; }));
    openFresh("s:1");
    stream()->push(ping("bot-index"));
    stream()->push(ping("bot-index"));
    ASSERT_TRUE(waitUntil([&] { return pings.size() == 2; }));
    // Three asks during one read: exactly one more read.
    EXPECT_EQ(reads.size(), 1);
    // Called while the first read is still waiting, so its answer arrives for a roster that has
    // been cleared. The further read already asked for still has to run and fill the list.
    monitor->clear();
    answerRead(0, QList<AccountBot>{bot("late")});
    ASSERT_TRUE(waitUntil([&] { return reads.size() == 2; }));
    EXPECT_TRUE(monitor->bots().isEmpty()) << "a read begun before clear() changes nothing";
    answerRead(1, QList<AccountBot>{bot("new")});
    ASSERT_TRUE(waitUntil([&] { return monitor->bots() == QList<AccountBot>{bot("new")}; }));
    // Gives a surplus read the chance to show up before the count is checked.
    settle();
    EXPECT_EQ(reads.size(), 2);

    // A read of the old session is dropped after a new revision.
    stream()->push(ping("bot-index"));
    ASSERT_TRUE(waitUntil([&] { return reads.size() == 3; }));
    monitor->update(true, true, 2);
    // The empty list is the answer to a read begun under revision 1. If it were taken, the roster
    // would be emptied, which the check for "new" would show.
    answerRead(2, QList<AccountBot>{});
    ASSERT_TRUE(waitUntil([&] { return reads.size() == 4; }));
    EXPECT_EQ(monitor->bots(), QList<AccountBot>{bot("new")});
    answerRead(3, QList<AccountBot>{bot("other")});
    ASSERT_TRUE(waitUntil([&] { return monitor->bots() == QList<AccountBot>{bot("other")}; }));
}

TEST_F(AccountRosterMonitorTest, ReconnectsAfterDropsWithBackOffAndResumes)
{
    // A fixed jitter makes the delays exact: 0.875 for the first attempt, 1.75 for the second, and
    // 0.875 again once a hello has come.
    jitter = 0.5;
    monitor->update(true, true, 1);
    ASSERT_TRUE(waitUntil([&] { return streams.size() == 1; }));
    openFresh("s:4");
    // Pushed right before the failure, yet it still moves the cursor to "s:6", and the next
    // connect must ask to resume from there.
    stream()->push(other(6));
    stream()->finish(std::make_exception_ptr(APIError::transport("offline")));
    ASSERT_TRUE(waitUntil([&] { return sleeps.size() == 1; }));
    EXPECT_DOUBLE_EQ(sleeps[0]->seconds, 0.875);
    EXPECT_EQ(monitor->lifecycle().phase(), Phase::waiting());
    sleeps[0]->fired.cancel();
    ASSERT_TRUE(waitUntil([&] { return streams.size() == 2; }));
    EXPECT_EQ(stream()->lastEventID, QStringLiteral("s:6"));

    // A clean end counts as a drop too, and the attempts grow until a hello.
    stream()->finish();
    ASSERT_TRUE(waitUntil([&] { return sleeps.size() == 2; }));
    EXPECT_DOUBLE_EQ(sleeps[1]->seconds, 1.75);
    sleeps[1]->fired.cancel();
    ASSERT_TRUE(waitUntil([&] { return streams.size() == 3; }));
    // This hello resets the attempt count; without it the next delay would go on growing from
    // 1.75.
    stream()->push(hello("s:7", true));
    ASSERT_TRUE(waitUntil([&] { return opens.size() == 2; }));
    EXPECT_EQ(opens.last(), true);
    stream()->finish();
    ASSERT_TRUE(waitUntil([&] { return sleeps.size() == 3; }));
    EXPECT_DOUBLE_EQ(sleeps[2]->seconds, 0.875);

    // Going to the background cancels the wait; nothing reconnects.
    monitor->update(true, false, 1);
    // The third sleep is never fired, so its cancelled token is the sign that the monitor gave up
    // the wait itself.
    ASSERT_TRUE(waitUntil([&] { return sleeps[2]->token.isCancelled(); }));
    settle();
    EXPECT_EQ(streams.size(), 3);
    EXPECT_EQ(monitor->lifecycle().phase(), Phase::idle());
}

TEST_F(AccountRosterMonitorTest, RefusalsStopTheStreamUntilConditionsChange)
{
    // No stream at all is a refused session: no retry, not even after a return to the foreground.
    refuseNextConnect = true;
    monitor->update(true, true, 1);
    ASSERT_TRUE(waitUntil([&] {
        return monitor->lifecycle().phase() == Phase::stopped(AccountChangeLifecycle::Stop::unauthorized);
    }));
    // Background and foreground again under the same revision: the refusal belongs to the session,
    // so the stream count must stay at 1.
    monitor->update(true, false, 1);
    monitor->update(true, true, 1);
    settle();
    EXPECT_EQ(streams.size(), 1);
    EXPECT_TRUE(sleeps.isEmpty());

    // A new session connects again; a 404 stops until the next return to the foreground.
    monitor->update(true, true, 2);
    ASSERT_TRUE(waitUntil([&] { return streams.size() == 2; }));
    // The error comes before any hello, so a stop can be reached from connecting as well as from
    // an open stream.
    stream()->finish(std::make_exception_ptr(APIError::status(404)));
    ASSERT_TRUE(waitUntil([&] {
        return monitor->lifecycle().phase() == Phase::stopped(AccountChangeLifecycle::Stop::notSupported);
    }));
    monitor->update(true, false, 2);
    monitor->update(true, true, 2);
    ASSERT_TRUE(waitUntil([&] { return streams.size() == 3; }));

    // A 403 while open stops it as well; a stream that was replaced is cancelled.
    openFresh("s:1");
    stream()->finish(std::make_exception_ptr(APIError::status(403)));
    ASSERT_TRUE(waitUntil([&] {
        return monitor->lifecycle().phase() == Phase::stopped(AccountChangeLifecycle::Stop::unauthorized);
    }));
    // Still empty after all three refusals: none of them scheduled a retry.
    EXPECT_TRUE(sleeps.isEmpty());
    monitor->update(true, true, 3);
    ASSERT_TRUE(waitUntil([&] { return streams.size() == 4; }));
    // The revision changes while the fourth stream is still without a hello, so a connection that
    // never opened is replaced too.
    monitor->update(true, true, 4);
    ASSERT_TRUE(waitUntil([&] { return streams.size() == 5; }));
    EXPECT_TRUE(streams[3]->token.isCancelled());
    EXPECT_FALSE(streams[4]->token.isCancelled());
}

TEST_F(AccountRosterMonitorTest, OnlyTheFirstHelloOfTheCurrentStreamOpensIt)
{
    monitor->update(true, true, 1);
    ASSERT_TRUE(waitUntil([&] { return streams.size() == 1; }));
    // Kept because stream() will point to the second stream once revision 2 connects.
    const auto first = stream();
    monitor->update(true, true, 2);
    ASSERT_TRUE(waitUntil([&] { return streams.size() == 2; }));
    // A late hello on the replaced stream must neither open the lifecycle nor bring in its "old:1"
    // cursor.
    first->push(hello("old:1", false));
    settle();
    EXPECT_TRUE(opens.isEmpty());
    EXPECT_EQ(monitor->lifecycle().phase(), Phase::connecting());
    EXPECT_TRUE(first->token.isCancelled());
    openFresh("new:1");
    EXPECT_EQ(monitor->lifecycle().cursor(), QStringLiteral("new:1"));
    EXPECT_EQ(opens, QList<bool>{false});

    // A second hello on the same connection is no opening: no callback, no read, the cursor stays.
    const qsizetype readsBefore = reads.size();
    stream()->push(hello("new:5", false));
    // Frames arrive in order, so once this ping is seen the second hello has been handled. It
    // carries no seq, so it cannot move the cursor itself.
    stream()->push(ping("bot"));
    ASSERT_TRUE(waitUntil([&] { return pings.size() == 1; }));
    EXPECT_EQ(opens, QList<bool>{false});
    EXPECT_EQ(reads.size(), readsBefore);
    EXPECT_EQ(monitor->lifecycle().cursor(), QStringLiteral("new:1"));
}

} // namespace
