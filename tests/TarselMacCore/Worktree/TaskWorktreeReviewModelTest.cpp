/*
 * Tests the review model against a fake transport that answers from scripted queues and needs no
 * network. A test queues replies, calls load, keep or discardConfirmed, and checks the phase, the
 * review, the message and the working flag. A reply can be held behind a gate, which lets a test
 * look at the model halfway through an operation. The model's state falls into two parts: loading
 * drives the phase, while failed actions and the notice after keeping go to the message. A
 * successful keep loads the review again; a discard doesn't.
 */
#include "TarselMacCore/Worktree/TaskWorktreeReviewModel.h"
#include "TarselMacCore/Transport/TarselTransportError.h"
#include "ZuzodozizOrir/Async/CancellationToken.h"
#include "ZuzodozizOrir/Async/TransferError.h"
#include "ZuzodozizOrir/Async/WakeUp.h"
#include "support/TaskRunner.h"

#include <gtest/gtest.h>

#include <deque>
#include <variant>

using namespace TarselMacCore;
using Kind = TaskWorktreeReviewModel::Phase::Kind;
using TestSupport::runTask;
using TestSupport::waitUntil;
using ZuzodozizOrir::CancellationToken;

namespace {

// A reply held until its gate opens.
template <typename T> struct Scripted {
    // Without a gate the reply comes at once. Cancelling the token is what opens the gate; here it
    // doesn't mean that the request was given up.
    std::optional<CancellationToken> gate;
    // Holds either the value or the exception to throw, so one queue can mix successes and
    // failures.
    std::variant<T, std::exception_ptr> reply;
};

// A variant can't hold void, so this empty type stands for the success of an operation that
// returns nothing.
struct Nothing {};

// Answers each request with the next scripted reply for that operation and logs it. A request
// without a script fails the test, which is how unwanted calls are noticed.
class FakeWorktrees : public TaskWorktreeTransport {
public:
    // mutable because the transport's methods are const, yet each request takes an entry from its
    // queue.
    mutable std::deque<Scripted<WorktreeReview>> reviews;
    mutable std::deque<Scripted<Nothing>> keeps;
    mutable std::deque<Scripted<Nothing>> discards;
    // One log for the three operations, so a test can check their order as well as their number.
    mutable QStringList calls;

    QCoro::Task<WorktreeReview> worktreeReview(QString botId, QString threadId) const override
    {
        // This method isn't a coroutine itself: the call is logged and its reply taken at once, in
        // calling order, even when the answer then waits at a gate.
        calls << u"review "_qs + botId + u" "_qs + threadId;
        return answerIn<WorktreeReview>(take(reviews));
    }
    QCoro::Task<> keepWorktree(QString botId, QString threadId) const override
    {
        calls << u"keep "_qs + botId + u" "_qs + threadId;
        return nothingIn(answerIn<Nothing>(take(keeps)));
    }
    QCoro::Task<> discardWorktree(QString botId, QString threadId) const override
    {
        calls << u"discard "_qs + botId + u" "_qs + threadId;
        return nothingIn(answerIn<Nothing>(take(discards)));
    }

private:
    // Takes the oldest reply. On an empty queue it marks the test as failed and returns an ungated
    // exception, so the awaiting model ends with an error instead of hanging.
    template <typename T> static Scripted<T> take(std::deque<Scripted<T>> &queue)
    {
        if (queue.empty()) {
            ADD_FAILURE() << "an unexpected request";
            return {std::nullopt, std::make_exception_ptr(std::runtime_error("unexpected"))};
        }
        // Moved out before the pop, which destroys the front element.
        Scripted<T> next = std::move(queue.front());
        queue.pop_front();
        return next;
    }
    // The reply is passed by value so that it lives in the coroutine's frame; a reference could
    // dangle while the gate is closed.
    template <typename T> static QCoro::Task<T> answerIn(Scripted<T> next)
    {
        if (next.gate) {
            // Suspends here until the test cancels the token.
            ZuzodozizOrir::WakeUp wake;
            wake.onCancel(*next.gate);
            co_await std::move(wake);
        }
        // Looked at after the gate, so a failure can be held back just like a value.
        if (auto *error = std::get_if<std::exception_ptr>(&next.reply))
            std::rethrow_exception(*error);
        co_return std::get<T>(next.reply);
    }
    // Drops the Nothing result to fit the interface; an exception from the inner task still passes
    // through.
    static QCoro::Task<> nothingIn(QCoro::Task<Nothing> task) { co_await std::move(task); }
};

// Calls with the same state give equal reviews, so tests compare whole records and need the state
// alone to tell an old review from a reloaded one.
WorktreeReview reviewWith(const char *state)
{
    WorktreeReview review;
    review.worktree = {u"/r"_qs, u"/r/wt"_qs, u"task/1"_qs, u"main"_qs, QString::fromUtf8(state)};
    review.files = {{u"a"_qs, u"M"_qs}};
    review.diff = u"diff --git a/a b/a\n+1\n"_qs;
    return review;
}

// Wrapped as an exception_ptr because that is what the scripts store; without a message it stands
// for a refusal that gives no reason.
std::exception_ptr serverError(int status, std::optional<QString> message)
{
    return std::make_exception_ptr(TarselTransportError::server(status, std::move(message)));
}

struct WorktreeModelTest : ::testing::Test {
    // Declared before the model, which takes the pointer when it is built.
    std::shared_ptr<FakeWorktrees> transport = std::make_shared<FakeWorktrees>();
    TaskWorktreeReviewModel model{u"bot-1"_qs, u"thread-1"_qs, transport};

    // Uses up one scripted review and leaves one entry in the log, so call counts in the tests
    // start from 1 after it.
    void loadReady()
    {
        transport->reviews.push_back({std::nullopt, reviewWith("active")});
        runTask(model.load());
        ASSERT_EQ(model.phase().kind, Kind::ready);
    }
};

// Taken from the model, so the tests check when the general sentence is used, not how it is
// worded.
const QString generic = TaskWorktreeReviewModel::failureSentence();

} // namespace

TEST_F(WorktreeModelTest, StartsLoadingAndSendsNothingUntilLoaded)
{
    // The phase is loading from the start, but that alone doesn't mean a request is running: the
    // log stays empty until load() is called.
    EXPECT_EQ(model.phase().kind, Kind::loading);
    EXPECT_FALSE(model.review());
    EXPECT_FALSE(model.working());
    EXPECT_FALSE(model.message());
    EXPECT_TRUE(transport->calls.isEmpty());
    loadReady();
    EXPECT_EQ(model.review(), reviewWith("active"));
    EXPECT_EQ(transport->calls, QStringList{u"review bot-1 thread-1"_qs});
}

// Only a refusal with the server's own text is shown as it is; the other four errors, even one
// that isn't a transport error, get the general sentence.
TEST_F(WorktreeModelTest, FailureSentences)
{
    const struct {
        const char *name;
        std::exception_ptr error;
        QString sentence;
    } cases[] = {
        {"the server's own text", serverError(409, u"The worktree is busy."_qs), u"The worktree is busy."_qs},
        {"a refusal without text", serverError(500, std::nullopt), generic},
        {"an unreadable reply", std::make_exception_ptr(TarselTransportError::unreadable()), generic},
        {"a refused id", std::make_exception_ptr(TarselTransportError::badOrigin()), generic},
        {"something else", std::make_exception_ptr(std::runtime_error("x")), generic},
    };
    for (const auto &c : cases) {
        // The same error is used twice. As a failed load it sets the phase and its sentence; as a
        // failed discard it sets the message and leaves the phase from the load.
        transport->reviews.push_back({std::nullopt, c.error});
        runTask(model.load());
        EXPECT_EQ(model.phase(), (TaskWorktreeReviewModel::Phase{Kind::failed, c.sentence})) << c.name;
        transport->discards.push_back({std::nullopt, c.error});
        runTask(model.discardConfirmed());
        EXPECT_EQ(model.message(), c.sentence) << c.name;
        EXPECT_EQ(model.phase().kind, Kind::failed) << "a failed discard leaves the phase: " << c.name;
    }
}

// A failed load replaces the phase but not the review, so what was shown before is still there.
TEST_F(WorktreeModelTest, FailedReloadKeepsTheEarlierReview)
{
    loadReady();
    transport->reviews.push_back({std::nullopt, serverError(404, u"No worktree."_qs)});
    runTask(model.load());
    EXPECT_EQ(model.phase(), (TaskWorktreeReviewModel::Phase{Kind::failed, u"No worktree."_qs}));
    EXPECT_EQ(model.review(), reviewWith("active"));
}

TEST_F(WorktreeModelTest, KeepIsWorkingUntilItsReloadEnds)
{
    loadReady();
    // Two gates split keep into its two waits: first the request, then the reload that follows it.
    CancellationToken keepGate;
    CancellationToken reloadGate;
    transport->keeps.push_back({keepGate, Nothing{}});
    transport->reviews.push_back({reloadGate, reviewWith("kept")});
    // The task runs up to its first wait as soon as it is made, so working is already true here,
    // while the phase hasn't changed yet.
    auto keeping = model.keep();
    EXPECT_TRUE(model.working());
    EXPECT_EQ(model.phase().kind, Kind::ready);
    keepGate.cancel();
    // The phase turns to loading when the kept reply has arrived and the reload has begun; the
    // second gate holds it there for the checks below.
    ASSERT_TRUE(waitUntil([&] { return model.phase().kind == Kind::loading; }));
    EXPECT_TRUE(model.working()) << "still working while the review reloads";
    // The notice is put up before the reload, so the user sees it without waiting for the new
    // review.
    EXPECT_TRUE(model.message()->startsWith(u"Kept. The worktree stays on this"));
    EXPECT_EQ(model.review(), reviewWith("active"))
        << "the footer keeps the earlier review during the reload";
    reloadGate.cancel();
    runTask(std::move(keeping));
    EXPECT_FALSE(model.working());
    EXPECT_EQ(model.phase().kind, Kind::ready);
    EXPECT_EQ(model.review()->worktree.state, u"kept");
    // load, keep, reload: the order shows that the second review was requested after the keep and
    // not beside it.
    EXPECT_EQ(transport->calls, (QStringList{u"review bot-1 thread-1"_qs, u"keep bot-1 thread-1"_qs,
                                             u"review bot-1 thread-1"_qs}));
}

// The keep succeeded even though the reload didn't. Notice and failure live in separate places, so
// neither overwrites the other, and working ends on this path too.
TEST_F(WorktreeModelTest, KeepWhoseReloadFailsLeavesTheNoticeAndTheFailure)
{
    loadReady();
    transport->keeps.push_back({std::nullopt, Nothing{}});
    transport->reviews.push_back({std::nullopt, std::make_exception_ptr(TarselTransportError::unreadable())});
    runTask(model.keep());
    EXPECT_EQ(model.message(), TaskWorktreeReviewModel::keptNotice());
    EXPECT_EQ(model.phase(), (TaskWorktreeReviewModel::Phase{Kind::failed, generic}));
    EXPECT_FALSE(model.working());
}

// No second review is scripted, so a reload would also fail inside the fake. The two calls are the
// first load and the keep.
TEST_F(WorktreeModelTest, FailedKeepDoesNotReload)
{
    loadReady();
    transport->keeps.push_back({std::nullopt, serverError(409, u"Already gone."_qs)});
    runTask(model.keep());
    EXPECT_EQ(model.message(), u"Already gone.");
    EXPECT_EQ(model.phase().kind, Kind::ready);
    EXPECT_FALSE(model.working());
    EXPECT_EQ(transport->calls.size(), 2) << "no reload after a failed keep";
}

TEST_F(WorktreeModelTest, DiscardDropsTheReviewAndKeepsTheNotice)
{
    loadReady();
    // Set beforehand to show that a successful discard neither clears nor replaces the message.
    model.setMessage(u"earlier notice"_qs);
    CancellationToken gate;
    transport->discards.push_back({gate, Nothing{}});
    auto discarding = model.discardConfirmed();
    EXPECT_TRUE(model.working());
    gate.cancel();
    runTask(std::move(discarding));
    // The worktree is gone, so the review is dropped and no reload follows; with no review queued,
    // one would fail the test.
    EXPECT_EQ(model.phase().kind, Kind::discarded);
    EXPECT_FALSE(model.review());
    EXPECT_FALSE(model.working());
    EXPECT_EQ(model.message(), u"earlier notice");
}

// Phase and review stay as they were and working is false again, so the discard can be repeated
// without a new load.
TEST_F(WorktreeModelTest, FailedDiscardLeavesTheReviewToTryAgain)
{
    loadReady();
    transport->discards.push_back(
        {std::nullopt, std::make_exception_ptr(TarselTransportError::unreadable())});
    runTask(model.discardConfirmed());
    EXPECT_EQ(model.message(), generic);
    EXPECT_EQ(model.phase().kind, Kind::ready);
    EXPECT_EQ(model.review(), reviewWith("active"));
    EXPECT_FALSE(model.working());
}
