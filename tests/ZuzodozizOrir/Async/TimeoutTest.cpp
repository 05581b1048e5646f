// The cancellable sleep and the time limit: each must end on time, end early on cancellation, and never
// resume a coroutine frame that its owner already destroyed.
#include "ZuzodozizOrir/Async/Async.h"

#include "support/TaskRunner.h"
#include "support/TestHttpServer.h"

#include <QCoro/QCoroAsyncGenerator>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <gtest/gtest.h>

using namespace ZuzodozizOrir;
using namespace TestSupport;
using namespace std::chrono_literals;

namespace {

QCoro::Task<qint64> sleepAndMeasure(std::chrono::milliseconds delay, CancellationToken token)
{
    QElapsedTimer timer;
    timer.start();
    co_await sleep(delay, token);
    co_return timer.elapsed();
}

QCoro::Task<int> valueAfter(std::chrono::milliseconds delay, int value, CancellationToken token)
{
    co_await sleep(delay, token);
    co_return value;
}

QCoro::Task<int> failAfter(std::chrono::milliseconds delay)
{
    co_await sleep(delay);
    throw std::runtime_error("inner failure");
}

QCoro::Task<int> limited(std::chrono::milliseconds work, std::chrono::milliseconds limit,
                         CancellationToken token)
{
    co_return co_await withTimeout(valueAfter(work, 7, token), limit, token);
}

// Waits on a held-open stream until its token aborts it; reports how it ended.
QCoro::Task<QNetworkReply::NetworkError> waitForStream(QNetworkAccessManager *manager, QUrl url,
                                                       CancellationToken token)
{
    ReplyHandle reply = token.own(manager->get(QNetworkRequest(url)));
    co_await untilFinished(reply.get());
    co_return reply->error();
}

QCoro::Task<> requestUnderLimit(QNetworkAccessManager *manager, QUrl url, CancellationToken token)
{
    co_await withTimeout(waitForStream(manager, url, token), 100ms, token);
}

int resumedAfterSleep = 0;

QCoro::AsyncGenerator<int> sleepyGenerator()
{
    co_yield 1;
    co_await sleep(50ms);
    ++resumedAfterSleep;
    co_yield 2;
}

QCoro::Task<int> takeFirst(QCoro::AsyncGenerator<int> *generator)
{
    auto it = co_await generator->begin();
    co_return *it;
}

QCoro::Task<> advanceOnce(QCoro::AsyncGenerator<int> *generator)
{
    auto it = co_await generator->begin();
    co_await ++it;
}

} // namespace

TEST(Sleep, WaitsItsDelay)
{
    EXPECT_GE(runTask(sleepAndMeasure(60ms, {})), 59);
}

TEST(Sleep, CancellationEndsItEarly)
{
    CancellationToken token;
    QTimer::singleShot(30, [token] { token.cancel(); });
    QElapsedTimer timer;
    timer.start();
    EXPECT_THROW(runTask(sleepAndMeasure(5s, token)), OperationCancelled);
    EXPECT_LT(timer.elapsed(), 2000);

    // Already cancelled: no wait at all.
    timer.restart();
    EXPECT_THROW(runTask(sleepAndMeasure(5s, token)), OperationCancelled);
    EXPECT_LT(timer.elapsed(), 1000);
}

TEST(Timeout, PassesTheValueOrErrorOfATaskThatEndsInTime)
{
    CancellationToken token;
    EXPECT_EQ(runTask(limited(10ms, 2s, token)), 7);
    EXPECT_FALSE(token.isCancelled());
    EXPECT_THROW(runTask([]() -> QCoro::Task<int> { co_return co_await withTimeout(failAfter(10ms), 2s); }()),
                 std::runtime_error);
}

TEST(Timeout, ALateTaskTimesOutAndItsTokenIsCancelled)
{
    CancellationToken token;
    QElapsedTimer timer;
    timer.start();
    EXPECT_THROW(runTask(limited(5s, 50ms, token)), OperationTimedOut);
    EXPECT_LT(timer.elapsed(), 2000);
    EXPECT_TRUE(token.isCancelled());
}

TEST(Timeout, CancellingTheTokenEndsTheWaitAtOnce)
{
    CancellationToken token;
    QTimer::singleShot(30, [token] { token.cancel(); });
    QElapsedTimer timer;
    timer.start();
    EXPECT_THROW(runTask(limited(5s, 3s, token)), OperationCancelled);
    EXPECT_LT(timer.elapsed(), 2000);
}

TEST(Timeout, TimingOutAbortsTheTransferOfTheTask)
{
    TestHttpServer server;
    ASSERT_TRUE(server.listen());
    server.enqueue(ScriptedReply::stream({}, "text/event-stream", true));
    QNetworkAccessManager manager;
    CancellationToken token;
    EXPECT_THROW(runTask(requestUnderLimit(&manager, server.url("/api/events"), token)), OperationTimedOut);
    EXPECT_TRUE(waitUntil([&server] { return server.clientAbortCount() == 1; }));
}

TEST(WakeUp, AGeneratorDestroyedWhileAsleepIsNeverResumed)
{
    resumedAfterSleep = 0;
    {
        auto generator = std::make_unique<QCoro::AsyncGenerator<int>>(sleepyGenerator());
        EXPECT_EQ(runTask(takeFirst(generator.get())), 1);
        // Ask for the next value (the producer suspends in its sleep), then drop the generator under it.
        // The asking frame can never resume after that and is left suspended on purpose.
        auto pending = advanceOnce(generator.get());
        generator.reset();
    }
    // Well past the sleep: a dangling timer would have resumed the freed frame by now.
    QElapsedTimer timer;
    timer.start();
    waitUntil([&timer] { return timer.elapsed() > 150; }, 300ms);
    EXPECT_EQ(resumedAfterSleep, 0);
}
