// Cancellation is what every model relies on to drop stale work: these tests pin down that a token
// reaches everything it was handed (children, callbacks, replies) exactly once, and that a source fences
// one generation from the next.
#include "ZuzodozizOrir/Async/Async.h"

#include "support/TaskRunner.h"
#include "support/TestHttpServer.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <gtest/gtest.h>

using namespace ZuzodozizOrir;
using namespace TestSupport;

TEST(CancellationToken, ReachesChildrenAndCallbacksOnce)
{
    CancellationToken parent;
    const CancellationToken child = parent.child();
    const CancellationToken grandchild = child.child();
    QObject context;
    int calls = 0;
    parent.onCancel(&context, [&calls] { ++calls; });

    EXPECT_FALSE(child.isCancelled());
    EXPECT_NO_THROW(parent.throwIfCancelled());

    parent.cancel();
    parent.cancel();
    EXPECT_TRUE(parent.isCancelled());
    EXPECT_TRUE(child.isCancelled());
    EXPECT_TRUE(grandchild.isCancelled());
    EXPECT_EQ(calls, 1);
    EXPECT_THROW(child.throwIfCancelled(), OperationCancelled);

    // Late registrations on a cancelled token run at once; a child of it starts cancelled.
    parent.onCancel(&context, [&calls] { ++calls; });
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(parent.child().isCancelled());
}

TEST(CancellationToken, ChildAloneDoesNotCancelItsParent)
{
    CancellationToken parent;
    const CancellationToken child = parent.child();
    child.cancel();
    EXPECT_TRUE(child.isCancelled());
    EXPECT_FALSE(parent.isCancelled());
}

TEST(CancellationToken, CallbackWithDestroyedContextDoesNotRun)
{
    CancellationToken token;
    int calls = 0;
    {
        QObject context;
        token.onCancel(&context, [&calls] { ++calls; });
    }
    token.cancel();
    EXPECT_EQ(calls, 0);
}

TEST(CancellationSource, RestartFencesTheOldGeneration)
{
    CancellationToken first;
    CancellationToken second;
    {
        CancellationSource source;
        first = source.restart();
        EXPECT_FALSE(first.isCancelled());
        second = source.restart();
        EXPECT_TRUE(first.isCancelled());
        EXPECT_FALSE(second.isCancelled());
        EXPECT_EQ(source.token(), second);

        source.cancel();
        EXPECT_TRUE(source.token().isCancelled());
        const CancellationToken third = source.restart();
        EXPECT_FALSE(third.isCancelled());
        second = third;
    }
    // The owner went away: its current generation is cancelled too.
    EXPECT_TRUE(second.isCancelled());
}

TEST(OwnerGuard, LiveOnlyWhileOwnerExistsAndGenerationIsCurrent)
{
    CancellationSource source;
    auto *owner = new QObject;
    OwnerGuard<QObject> guard(owner, source.restart());
    EXPECT_TRUE(guard);
    EXPECT_EQ(guard.get(), owner);

    source.restart();
    EXPECT_FALSE(guard);
    EXPECT_THROW(guard.throwIfStale(), OperationCancelled);

    OwnerGuard<QObject> other(owner, source.token());
    EXPECT_TRUE(other);
    delete owner;
    EXPECT_FALSE(other);
    EXPECT_EQ(other.get(), nullptr);
}

class ReplyOwnership : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.listen());
        server.enqueue(ScriptedReply::stream({{"data: {}\n\n", 0}}, "text/event-stream", true));
    }
    QNetworkReply *startHeldStream()
    {
        QNetworkReply *reply = manager.get(QNetworkRequest(server.url("/api/events")));
        EXPECT_TRUE(waitUntil([this] { return server.openStreamCount() == 1; }));
        return reply;
    }

    TestHttpServer server;
    QNetworkAccessManager manager;
};

TEST_F(ReplyOwnership, CancellingTheTokenAbortsTheOwnedTransfer)
{
    CancellationToken token;
    ReplyHandle reply = token.own(startHeldStream());
    ASSERT_TRUE(reply);
    EXPECT_TRUE(reply->isRunning());

    token.cancel();
    EXPECT_TRUE(reply->isFinished());
    EXPECT_EQ(reply->error(), QNetworkReply::OperationCanceledError);
    EXPECT_TRUE(waitUntil([this] { return server.clientAbortCount() == 1; }));
}

TEST_F(ReplyOwnership, DroppingTheHandleAbortsAndDeletesTheReply)
{
    QPointer<QNetworkReply> watched;
    {
        ReplyHandle reply(startHeldStream());
        watched = reply.get();
        ReplyHandle moved = std::move(reply);
        EXPECT_FALSE(reply);
        EXPECT_EQ(moved.get(), watched.data());
    }
    ASSERT_TRUE(watched);
    EXPECT_EQ(watched->error(), QNetworkReply::OperationCanceledError);
    EXPECT_TRUE(waitUntil([this] { return server.clientAbortCount() == 1; }));
    // Deleted later, by the event loop (deferred deletions are not run by a bare processEvents).
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(watched.isNull());
}

TEST_F(ReplyOwnership, UntilFinishedEndsWithTheReplyOrThrowsOnCancel)
{
    // A reply that finishes normally.
    server.enqueue(ScriptedReply::json(200, "{}"));
    {
        // The held stream from SetUp is consumed first; abort it through its handle.
        ReplyHandle held(startHeldStream());
        held.abort();
    }
    ReplyHandle plain(manager.get(QNetworkRequest(server.url("/api/plain"))));
    EXPECT_NO_THROW(
        runTask([](QNetworkReply *reply) -> QCoro::Task<> { co_await untilFinished(reply); }(plain.get())));
    EXPECT_TRUE(plain->isFinished());

    // A held stream whose token is cancelled while the task waits.
    server.enqueue(ScriptedReply::stream({}, "text/event-stream", true));
    CancellationToken token;
    ReplyHandle held = token.own(manager.get(QNetworkRequest(server.url("/api/events"))));
    QTimer::singleShot(50, [token] { token.cancel(); });
    EXPECT_THROW(runTask([](QNetworkReply *reply, CancellationToken t) -> QCoro::Task<> {
                     co_await untilFinished(reply, t);
                 }(held.get(), token)),
                 OperationCancelled);
    EXPECT_TRUE(held->isFinished());
}
