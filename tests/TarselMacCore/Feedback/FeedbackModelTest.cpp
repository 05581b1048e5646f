// The Feedback section's store over a fake contract: the parallel load, sending, and optimistic votes.
#include "TarselMacCore/Feedback/FeedbackModel.h"
#include "TarselMacCore/Feedback/FakeFeedback.h"
#include "TarselMacCore/Transport/TarselTransportError.h"
#include "support/TaskRunner.h"

#include <gtest/gtest.h>

using namespace TarselMacCore;
using namespace TestSupport;
using namespace FeedbackTest;

namespace {

// Queues an error that the next call of that operation takes and throws. The operation must be
// spelled as the fake logs it: "requests", "mine", "submit" or "vote".
void failNext(FakeFeedback &fake, const QString &operation, std::exception_ptr error)
{
    fake.state->calls->failures[operation].push_back(error);
}

// Reduces a list to its ids, so a test can compare order and membership without the other fields.
QStringList ids(const QList<FeedbackRequest> &requests)
{
    QStringList result;
    for (const auto &r : requests)
        result.append(r.id);
    return result;
}

// Shown for a failure that carries no server status, such as the std::runtime_error queued in
// these tests.
const QString unreachable =
    QStringLiteral("Tarsel couldn’t reach the server. Check the connection and try again.");

} // namespace

TEST(FeedbackModelTest, LoadFetchesBothListsAtOnceAndSortsForDisplay)
{
    auto fake = std::make_shared<FakeFeedback>();
    FeedbackModel model(fake, QStringLiteral("Linux 1.0"));
    EXPECT_FALSE(model.loaded());
    // Two delays are needed because the public list waits on the shared call delay and the own
    // items wait on mineDelay.
    fake->state->calls->delay = std::chrono::milliseconds(30);
    fake->state->mineDelay = std::chrono::milliseconds(30);
    // The task starts running at the call, so both requests are already logged before runTask()
    // turns the event loop.
    auto loading = model.load();
    // Both requests were sent before either answered.
    EXPECT_EQ(fake->state->calls->calls.size(), 2);
    runTask(std::move(loading));
    EXPECT_TRUE(model.loaded());
    EXPECT_EQ(ids(model.requests()), (QStringList{"old", "new"}));
    EXPECT_EQ(model.mine(), fake->state->mine);
    EXPECT_EQ(fake->state->calls->calls[0].id, QStringLiteral("top"));

    // The fake returns its list in the same order for either sort, so the reversed order below
    // comes from the model.
    model.setSort(FeedbackSort::newest);
    runTask(model.load());
    EXPECT_EQ(ids(model.requests()), (QStringList{"new", "old"}));
    // Index 2 is the second load's list request, as the first load logged two calls.
    EXPECT_EQ(fake->state->calls->calls[2].id, QStringLiteral("new"));
}

TEST(FeedbackModelTest, LoadFailures)
{
    auto fake = std::make_shared<FakeFeedback>();
    FeedbackModel model(fake, std::nullopt);
    // The very first load fails: nothing listed, loaded, the text shown.
    failNext(*fake, QStringLiteral("requests"), std::make_exception_ptr(TarselTransportError::server(500)));
    runTask(model.load());
    // Loaded means that a load has finished, not that it succeeded.
    EXPECT_TRUE(model.loaded());
    EXPECT_TRUE(model.requests().isEmpty());
    EXPECT_TRUE(model.mine().isEmpty()); // the other list's answer is dropped
    EXPECT_EQ(model.error(), QStringLiteral("Request failed (500)."));

    // The queued failure was used up, so this load succeeds and must also clear the earlier error.
    runTask(model.load());
    EXPECT_EQ(model.error(), std::nullopt);
    EXPECT_EQ(model.mine().size(), 1);

    // The own items fail after a good public list: the new list stays, the old items stay.
    fake->state->requests = {request(QStringLiteral("only"), 1, 1)};
    // The server's own list is emptied so that the one item still shown afterwards can only be the
    // model's old one.
    fake->state->mine = {};
    failNext(*fake, QStringLiteral("mine"), std::make_exception_ptr(std::runtime_error("network")));
    runTask(model.load());
    EXPECT_EQ(ids(model.requests()), QStringList{"only"});
    EXPECT_EQ(model.mine().size(), 1);
    EXPECT_EQ(model.error(), unreachable);
}

TEST(FeedbackModelTest, SendingKeepsTheDraftOnFailureAndThanksOnSuccess)
{
    auto fake = std::make_shared<FakeFeedback>();
    FeedbackModel model(fake, QStringLiteral("Linux 1.0"));
    // Two characters are one short of the minimum, so send() returns false and the transport never
    // sees the draft.
    model.setTitle(QStringLiteral("ab"));
    EXPECT_FALSE(runTask(model.send()));
    EXPECT_TRUE(fake->state->submitted.isEmpty());

    model.setKind(FeedbackKind::bug);
    model.setTitle(QStringLiteral("Crash on start"));
    model.setBody(QStringLiteral("It quits."));
    // These errors carry no server text, so the model has to supply its own wording for each
    // status.
    const std::pair<int, QString> refusals[] = {
        {429, QStringLiteral("Too many submissions — try again in a little while.")},
        {401, QStringLiteral("Sign in to continue.")},
    };
    for (const auto &[status, text] : refusals) {
        failNext(*fake, QStringLiteral("submit"),
                 std::make_exception_ptr(TarselTransportError::server(status)));
        EXPECT_FALSE(runTask(model.send()));
        EXPECT_EQ(model.error(), text);
        EXPECT_EQ(model.title(), QStringLiteral("Crash on start"));
        // The flag has to drop after a failure too, or the next send would be refused as a second
        // one in flight.
        EXPECT_FALSE(model.sending());
    }

    // The delay holds the first submission open long enough to try a second one.
    fake->state->calls->delay = std::chrono::milliseconds(30);
    auto sending = model.send();
    EXPECT_TRUE(model.sending());
    EXPECT_FALSE(runTask(model.send())); // one submission at a time
    EXPECT_TRUE(runTask(std::move(sending)));
    EXPECT_EQ(model.sentMessage(), QStringLiteral("Thanks — the bug report was sent."));
    EXPECT_TRUE(model.title().isEmpty());
    EXPECT_TRUE(model.body().isEmpty());
    EXPECT_EQ(model.error(), std::nullopt);
    EXPECT_FALSE(model.sending());
    // No test line calls load() here, so the own items can only come from the refresh that follows
    // a successful send.
    EXPECT_EQ(model.mine(), fake->state->mine);
    EXPECT_EQ(fake->state->lastAppVersion, QStringLiteral("Linux 1.0"));
    // Two refused submissions plus the accepted one. The short draft and the overlapping send
    // never reached the fake.
    EXPECT_EQ(fake->state->submitted.size(), 3);

    model.setKind(FeedbackKind::request);
    model.setTitle(QStringLiteral("Dark mode"));
    model.setBody(QStringLiteral("Please."));
    // This failure hits the refresh after the submission was accepted, so send() must still return
    // true.
    failNext(*fake, QStringLiteral("mine"), std::make_exception_ptr(std::runtime_error("network")));
    EXPECT_TRUE(runTask(model.send()));
    EXPECT_EQ(model.sentMessage(), QStringLiteral("Thanks — your request was sent."));
    EXPECT_EQ(model.error(), std::nullopt); // a list that did not refresh says nothing
}

TEST(FeedbackModelTest, VotesAreOptimisticUndoneOnFailureAndResortedOnSuccess)
{
    auto fake = std::make_shared<FakeFeedback>();
    FeedbackModel model(fake, std::nullopt);
    runTask(model.load());
    ASSERT_EQ(ids(model.requests()), (QStringList{"old", "new"}));

    // Without a delay the vote could finish before the test looks, and the optimistic state would
    // not be visible.
    fake->state->calls->delay = std::chrono::milliseconds(30);
    fake->state->vote = {7, true};
    // Index 1 is "new" with 1 vote. It shows 2 at once, then the server's 7 replaces that, and
    // since 7 beats the 3 votes of "old" the two change places.
    auto voting = model.toggleVote(model.requests()[1]);
    EXPECT_EQ(model.requests()[1].votes, 2); // at once
    EXPECT_TRUE(model.requests()[1].votedByMe);
    runTask(std::move(voting));
    EXPECT_EQ(ids(model.requests()), (QStringList{"new", "old"}));
    EXPECT_EQ(model.requests()[0].votes, 7);

    failNext(*fake, QStringLiteral("vote"),
             std::make_exception_ptr(TarselTransportError::server(500, QStringLiteral("Vote lost."))));
    // Index 1 is now "old" with 3 votes. It shows 4 while the vote is pending and must return to
    // 3, unvoted, once the call fails.
    auto failing = model.toggleVote(model.requests()[1]);
    EXPECT_EQ(model.requests()[1].votes, 4);
    runTask(std::move(failing));
    EXPECT_EQ(model.requests()[1].votes, 3);
    EXPECT_FALSE(model.requests()[1].votedByMe);
    EXPECT_EQ(model.error(), QStringLiteral("Vote lost."));

    // A request no longer listed asks nothing.
    const qsizetype before = fake->state->calls->calls.size();
    // The vote looks its request up by id, so an id missing from the list must not reach the
    // transport. The call count shows that.
    runTask(model.toggleVote(request(QStringLiteral("gone"), 1, 1)));
    EXPECT_EQ(fake->state->calls->calls.size(), before);
}

TEST(FeedbackModelTest, ALateReplyForADroppedStoreTouchesNothing)
{
    auto fake = std::make_shared<FakeFeedback>();
    // Held by unique_ptr so the test can destroy the model while its tasks are still waiting.
    auto model = std::make_unique<FeedbackModel>(fake, std::nullopt);
    runTask(model->load());
    fake->state->calls->delay = std::chrono::milliseconds(20);
    fake->state->mineDelay = std::chrono::milliseconds(20);
    auto voting = model->toggleVote(model->requests()[0]);
    auto loading = model->load();
    // Both tasks are suspended in the fake's delays at this point. They resume after the model is
    // gone, so they must not use it then.
    model.reset();
    runTask(std::move(voting));
    runTask(std::move(loading));
    // One finish from the first load and one from the load that outlived the model, which proves
    // that the late reply really arrived.
    EXPECT_EQ(fake->state->mineFinished, 2);
}
