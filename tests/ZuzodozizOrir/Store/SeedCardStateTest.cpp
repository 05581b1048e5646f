// The welcome card inside the companion state: finding it, the write blocker and merging replies.
#include "StoreFixtures.h"

#include "ZuzodozizOrir/SeedCard/SeedCardResult.h"
#include "ZuzodozizOrir/Store/CompanionState.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace ZuzodozizOrir;
using namespace StoreFixtures;
using nlohmann::json;

namespace {

// These sentences are compared word for word with what seedWriteBlocker returns, so a change of
// wording has to be made on both sides. This one is expected when the card cannot be found on the
// active path.
const QString openConversation = QStringLiteral("Open the current bot conversation to answer this question.");
const QString working =
    QStringLiteral("This bot is working. Wait for it to finish before starting this saved task.");
// Expected when the answer is stored but the active leaf stops before it, as with the leaf at the
// card and u1 below it.
const QString notOnBranch =
    QStringLiteral("The saved answer is not on this branch. Check status to confirm its record.");
// Expected when the stored text is not exactly the card's answered text. One trailing space, "Life
// admin " against "Life admin", is enough.
const QString notConfirmed =
    QStringLiteral("The saved answer could not be confirmed. Check status before starting it.");
// Newer work means a further user message, either after the confirmed answer or after a card that
// has no answer yet. A teammate's reply does not count.
const QString newerWork = QStringLiteral(
    "This conversation contains newer work. This earlier question can no longer start a task.");

// Has no parentId, so a walk up the parents ends here.
Message greeting()
{
    return message("g", "bot", "text", 1000, {{"text", "Hey \u2014 I'm Ada. Nice to meet you."}});
}

// The defaults agree with answeredCard: the id is the one its receipt names, the parent is the
// card and the text equals the answered text. Tests override one argument at a time to break that
// agreement.
Message answer(const char *id = "u1", const char *parent = "card", const char *text = "Life admin")
{
    return message(id, "user", "text", 3000, {{"text", text}, {"parentId", parent}});
}

// The receipt ties the card to its answer by messageId, while attempt and status decide which of
// two receipts is kept in a merge.
Message answeredCard(qint64 attempt, const char *status, const char *messageId = "u1")
{
    return seedMessage("card", "g",
                       {{"answered", "Life admin"}, {"seedAnswer", receiptJson(messageId, attempt, status)}});
}

// A teammate whose conversation is the greeting and the welcome card (and whatever follows).
CompanionState stateWith(QList<Message> thread, std::optional<QString> leaf = std::nullopt,
                         json botExtra = json::object())
{
    CompanionState state;
    state.bots = {bot("b1", "t1", botExtra)};
    // Without a leaf the bot keeps none, and the active path then starts from the last stored
    // message.
    if (leaf)
        state.bots[0].activeLeafId = leaf;
    state.messages.insert("t1", thread);
    return state;
}

// Passing no user and no outcome models a reply whose card carries no receipt.
SeedCardResult reply(const Message &card, std::optional<Message> user,
                     std::optional<QString> outcome = "recorded")
{
    return SeedCardResult{true, outcome, card, user};
}

TEST(SeedCardState, ActivePath)
{
    // No leaf is set, so the walk starts at u1 and climbs through card to g; the result is listed
    // from the root down.
    CompanionState state = stateWith({greeting(), seedMessage("card", "g"), answer()});
    EXPECT_EQ(ids(state.seedActivePath("t1")), QStringList({"g", "card", "u1"})); // the last stored message
    state.bots[0].activeLeafId = "card";
    EXPECT_EQ(ids(state.seedActivePath("t1")), QStringList({"g", "card"}));
    state.bots[0].activeLeafId = "missing";
    EXPECT_TRUE(state.seedActivePath("t1").isEmpty()); // no fallback
    EXPECT_TRUE(state.seedActivePath("empty").isEmpty());

    // Looping links give no path at all.
    state = stateWith({message("p", "bot", "text", 1, {{"parentId", "q"}}),
                       message("q", "bot", "text", 2, {{"parentId", "p"}})});
    // The walk starts at q, the last stored message, goes to p and comes back to q. It has to
    // notice the repeat, or it would never end.
    EXPECT_TRUE(state.seedActivePath("t1").isEmpty());
    // The later of two messages with one id is followed.
    state = stateWith({message("a", "bot", "text", 1), message("b", "bot", "text", 1),
                       message("l", "bot", "text", 2, {{"parentId", "a"}}),
                       message("l", "bot", "text", 3, {{"parentId", "b"}})});
    // Both messages l are stored, with parents a and b. The later one names b, so a is not on the
    // path.
    EXPECT_EQ(ids(state.seedActivePath("t1")), QStringList({"b", "l"}));
}

// The card is found when teammate, thread and message id belong together, the teammate is not
// hidden, no room uses the thread and the card lies on the active path. Each case below breaks one
// of these conditions.
TEST(SeedCardState, FindingTheCard)
{
    const CompanionState state = stateWith({greeting(), seedMessage("card", "g")});
    ASSERT_TRUE(state.seedCard("b1", "t1", "card").has_value());
    EXPECT_FALSE(state.seedCard("b1", "t2", "card").has_value());
    EXPECT_FALSE(state.seedCard("b2", "t1", "card").has_value());
    EXPECT_FALSE(state.seedCard("b1", "t1", "g").has_value()); // not a welcome card

    CompanionState hidden =
        stateWith({greeting(), seedMessage("card", "g")}, std::nullopt, {{"hidden", true}});
    EXPECT_FALSE(hidden.seedCard("b1", "t1", "card").has_value());
    CompanionState inRoom = state;
    // The room now claims the same thread as the teammate, which is enough to refuse the card.
    inRoom.rooms = {room("g1", "t1")};
    EXPECT_FALSE(inRoom.seedCard("b1", "t1", "card").has_value());
    // With the leaf at g the path ends before the card, although the card is still stored.
    const CompanionState offBranch = stateWith({greeting(), seedMessage("card", "g")}, QStringLiteral("g"));
    EXPECT_FALSE(offBranch.seedCard("b1", "t1", "card").has_value());
    // The card's parent is x and the parent of x is the card, so the active path is empty and the
    // card is not on it.
    const CompanionState looping =
        stateWith({seedMessage("card", "x"), message("x", "bot", "text", 1, {{"parentId", "card"}})});
    EXPECT_FALSE(looping.seedCard("b1", "t1", "card").has_value());
    EXPECT_EQ(looping.seedWriteBlocker("b1", "t1", "card"), openConversation);
}

// The rows also fix the order of the checks where several reasons apply at once. In the busy row
// the text "Other" fails confirmation and u2 is newer work, yet the busy sentence wins; without
// busy, the unconfirmed answer is reported before the newer work.
TEST(SeedCardState, WriteBlockerSentences)
{
    const struct {
        const char *name;
        CompanionState state;
        // No value means that nothing blocks the write.
        std::optional<QString> expected;
    } rows[] = {
        {"fresh card", stateWith({greeting(), seedMessage("card", "g")}), std::nullopt},
        {"no card", stateWith({greeting()}), openConversation},
        {"busy teammate first",
         stateWith(
             {greeting(), answeredCard(0, "recorded"), answer("u1", "card", "Other"), answer("u2", "u1")},
             std::nullopt, {{"busy", true}}),
         working},
        {"answer confirmed", stateWith({greeting(), answeredCard(0, "recorded"), answer()}), std::nullopt},
        {"answer off the branch",
         stateWith({greeting(), answeredCard(0, "recorded"), answer()}, QStringLiteral("card")), notOnBranch},
        {"answer text differs",
         stateWith({greeting(), answeredCard(0, "recorded"), answer("u1", "card", "Life admin ")}),
         notConfirmed},
        {"unconfirmed before newer work",
         stateWith(
             {greeting(), answeredCard(0, "recorded"), answer("u1", "card", "Other"), answer("u2", "u1")}),
         notConfirmed},
        {"newer work after the answer",
         stateWith({greeting(), answeredCard(0, "recorded"), answer(), answer("u2", "u1", "more")}),
         newerWork},
        {"a teammate reply is not newer work",
         stateWith({greeting(), answeredCard(0, "recorded"), answer(),
                    message("r", "bot", "text", 4000, {{"parentId", "u1"}})}),
         std::nullopt},
        {"user wrote after an unanswered card",
         stateWith({greeting(), seedMessage("card", "g"), answer("u9", "card", "hi")}), newerWork},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.state.seedWriteBlocker("b1", "t1", "card"), row.expected);
    }
}

TEST(SeedCardState, MergingAFirstAnswer)
{
    CompanionState state = stateWith({greeting(), seedMessage("card", "g")});
    const Message confirmed = answeredCard(0, "recorded");

    // The answer must continue the current leaf.
    CompanionState elsewhere = stateWith(
        {greeting(), seedMessage("card", "g"), message("r", "bot", "text", 2500, {{"parentId", "card"}})});
    // The path here ends at r, while the answer names the card as its parent, so it would start a
    // second branch. The copy shows that a rejected merge leaves the stored messages as they were.
    const auto before = elsewhere.messages;
    EXPECT_EQ(elsewhere.mergeSeedAnswer("b1", "t1", "card", reply(confirmed, answer())),
              SeedMergeOutcome::rejected);
    EXPECT_EQ(elsewhere.messages, before);

    // With no leaf set the card is the last message, so the answer continues it. The merge updates
    // the card, appends u1 and moves the active leaf to it.
    EXPECT_EQ(state.mergeSeedAnswer("b1", "t1", "card", reply(confirmed, answer())),
              SeedMergeOutcome::accepted);
    EXPECT_EQ(ids(state.transcript("t1")), QStringList({"g", "card", "u1"}));
    EXPECT_EQ(state.transcript("t1")[1].card->seedAnswer, confirmed.card->seedAnswer);
    EXPECT_EQ(state.transcript("t1")[1].card->answered, u"Life admin"_qs);
    EXPECT_EQ(state.bot("b1")->activeLeafId, u"u1"_qs);
    // The answer is saved, but its status is still recorded, not started, so it stays unresolved.
    EXPECT_TRUE(state.unresolvedSeedAnswerUser("t1", "u1"));

    // The same reply again: accepted, nothing appended twice.
    EXPECT_EQ(state.mergeSeedAnswer("b1", "t1", "card", reply(confirmed, answer())),
              SeedMergeOutcome::accepted);
    EXPECT_EQ(state.transcript("t1").size(), 3);

    // A reply about another card, or an invalid one, changes nothing.
    const auto after = state.messages;
    // The stored card hangs under g, so a copy with the same id but the parent zz is not taken for
    // the same card.
    Message otherParent = answeredCard(1, "starting");
    otherParent.parentId = "zz";
    EXPECT_EQ(state.mergeSeedAnswer("b1", "t1", "card", reply(otherParent, answer())),
              SeedMergeOutcome::rejected);
    // A card with a receipt must come with the answer message that the receipt names, and that
    // message must carry the answered text.
    EXPECT_EQ(state.mergeSeedAnswer("b1", "t1", "card", reply(confirmed, std::nullopt)),
              SeedMergeOutcome::rejected);
    EXPECT_EQ(state.mergeSeedAnswer("b1", "t1", "card", reply(confirmed, answer("u1", "card", "Other"))),
              SeedMergeOutcome::rejected);
    EXPECT_EQ(state.messages, after);
}

TEST(SeedCardState, MergingReceiptUpdates)
{
    // Builds a new state for each row, so one merge cannot influence the next.
    const auto startedState = [] { return stateWith({greeting(), answeredCard(1, "started"), answer()}); };
    const struct {
        const char *name;
        Message incoming;
        // The outcome and the stored receipt are checked apart, because accepted does not mean
        // replaced. Against the stored attempt 1, started, a recorded attempt 0 is accepted yet
        // not stored, attempt 2 replaces it, and an uncertain attempt 1 contradicts it and is
        // rejected.
        SeedMergeOutcome outcome;
        qint64 storedAttempt;
        SeedAnswerStatus storedStatus;
    } rows[] = {
        {"other terminal of the same attempt", answeredCard(1, "uncertain"), SeedMergeOutcome::rejected, 1,
         SeedAnswerStatus::started},
        {"starting of the same attempt keeps the stored receipt", answeredCard(1, "starting"),
         SeedMergeOutcome::accepted, 1, SeedAnswerStatus::started},
        {"next attempt replaces it", answeredCard(2, "starting"), SeedMergeOutcome::accepted, 2,
         SeedAnswerStatus::starting},
        {"an older recorded copy is accepted but kept out", answeredCard(0, "recorded"),
         SeedMergeOutcome::accepted, 1, SeedAnswerStatus::started},
        {"another answer message", answeredCard(2, "starting", "u9"), SeedMergeOutcome::rejected, 1,
         SeedAnswerStatus::started},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        CompanionState state = startedState();
        // The user message has to match the id in the incoming receipt. The u9 reply therefore
        // agrees with itself and conflicts only with the stored receipt, which names u1.
        const Message user =
            row.incoming.card->seedAnswer->messageId == u"u1" ? answer() : answer("u9", "card");
        EXPECT_EQ(state.mergeSeedAnswer("b1", "t1", "card", reply(row.incoming, user, "starting")),
                  row.outcome);
        const auto receipt = state.transcript("t1")[1].card->seedAnswer;
        // Stops the test here if the receipt is gone, since the next lines dereference it.
        ASSERT_TRUE(receipt.has_value());
        EXPECT_EQ(receipt->attempt, row.storedAttempt);
        EXPECT_EQ(receipt->status, row.storedStatus);
        // Neither a repeated u1 nor the rejected u9 may add a fourth message.
        EXPECT_EQ(state.transcript("t1").size(), 3);
    }

    CompanionState started = startedState();
    EXPECT_FALSE(started.unresolvedSeedAnswerUser("t1", "u1"));
    // A reply without a receipt cannot undo one.
    EXPECT_EQ(started.mergeSeedAnswer("b1", "t1", "card",
                                      reply(seedMessage("card", "g"), std::nullopt, std::nullopt)),
              SeedMergeOutcome::rejected);

    // Without a stored receipt a bare reply is accepted, and the purpose is taken from it when it has one.
    json noPurpose = seedMessageJson("card", "g");
    // A card stored without a purpose must still be recognised as a welcome card.
    noPurpose["card"].erase("purpose");
    CompanionState legacy = stateWith({greeting(), Message::fromJson(noPurpose)});
    ASSERT_TRUE(legacy.seedCard("b1", "t1", "card").has_value());
    EXPECT_EQ(legacy.mergeSeedAnswer("b1", "t1", "card",
                                     reply(Message::fromJson(noPurpose), std::nullopt, std::nullopt)),
              SeedMergeOutcome::accepted);
    // A reply that has no purpose either leaves the field empty; the next reply has one and fills
    // it in.
    EXPECT_FALSE(legacy.transcript("t1")[1].card->purpose.has_value());
    EXPECT_EQ(legacy.mergeSeedAnswer("b1", "t1", "card",
                                     reply(seedMessage("card", "g"), std::nullopt, std::nullopt)),
              SeedMergeOutcome::accepted);
    EXPECT_EQ(legacy.transcript("t1")[1].card->purpose, u"onboarding-v1"_qs);
}

// Of the statuses tried here, started alone settles the answer; even not-started keeps it
// unresolved.
TEST(SeedCardState, UnresolvedAnswerUntilStarted)
{
    for (const char *status : {"starting", "uncertain", "not-started"}) {
        SCOPED_TRACE(status);
        EXPECT_TRUE(
            stateWith({greeting(), answeredCard(1, status), answer()}).unresolvedSeedAnswerUser("t1", "u1"));
    }
    EXPECT_TRUE(
        stateWith({greeting(), answeredCard(0, "recorded"), answer()}).unresolvedSeedAnswerUser("t1", "u1"));
    EXPECT_FALSE(
        stateWith({greeting(), answeredCard(1, "started"), answer()}).unresolvedSeedAnswerUser("t1", "u1"));
    // The receipt names u1, so asking about u2 gives false although the attempt is still open.
    EXPECT_FALSE(
        stateWith({greeting(), answeredCard(1, "starting"), answer()}).unresolvedSeedAnswerUser("t1", "u2"));
}

} // namespace
