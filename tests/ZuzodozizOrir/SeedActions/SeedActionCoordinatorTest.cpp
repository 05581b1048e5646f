// The welcome card's actions over a transport and a timer that wait for the test: an action settles only
// on a confirmed, merged answer; every fence (background, new view, new session, the time limit) keeps a
// late answer out of the companion state.
#include "../Store/StoreFixtures.h"

#include "ZuzodozizOrir/Async/OperationErrors.h"
#include "ZuzodozizOrir/Async/WakeUp.h"
#include "ZuzodozizOrir/CompanionLink/APIError.h"
#include "ZuzodozizOrir/Models/Fleet.h"
#include "ZuzodozizOrir/SeedActions/SeedActionCoordinator.h"
#include "ZuzodozizOrir/SeedCard/SeedCardResult.h"
#include "ZuzodozizOrir/Store/CompanionState.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

using namespace ZuzodozizOrir;
using namespace StoreFixtures;

namespace {

// One request kept open until the test settles it. `outcome` must be set before `gate` is
// cancelled, because the waiting coroutine calls it as soon as it resumes. `expectedAttempt` stays
// at -1 for answers and checks, which carry no attempt.
struct HeldCall {
    QString operation;
    QStringList arguments;
    qint64 expectedAttempt = -1;
    CancellationToken gate;
    std::function<SeedCardResult()> outcome;
};
using HeldPtr = std::shared_ptr<HeldCall>;

// Records each request and leaves it unanswered. A QCoro task runs at once up to its first
// suspension, so a request is already in `calls` when the method hands its task back, and tests
// can count calls straight after act().
class HeldSeedTransport final : public SeedCardTransport {
public:
    // Mutable because the transport's methods are const yet have to record what they were asked.
    mutable QList<HeldPtr> calls;

    QCoro::Task<SeedCardResult> answerSeedCard(QString botId, QString cardId, QString threadId,
                                               QString answer) const override
    {
        auto held = hold("answer", {botId, cardId, threadId, answer});
        auto waiting = wait(held);
        co_return co_await std::move(waiting);
    }
    QCoro::Task<SeedCardResult> seedCardStatus(QString botId, QString cardId, QString threadId) const override
    {
        auto held = hold("check", {botId, cardId, threadId});
        auto waiting = wait(held);
        co_return co_await std::move(waiting);
    }
    QCoro::Task<SeedCardResult> startSeedCard(QString botId, QString cardId, QString threadId,
                                              qint64 expectedAttempt) const override
    {
        auto held = hold("start", {botId, cardId, threadId});
        held->expectedAttempt = expectedAttempt;
        auto waiting = wait(held);
        co_return co_await std::move(waiting);
    }

private:
    // The record is shared between `calls` and the waiting coroutine, so a test may clear `calls`
    // between rows without pulling it from under a request.
    HeldPtr hold(const char *operation, QStringList arguments) const
    {
        auto held = std::make_shared<HeldCall>();
        held->operation = QString::fromLatin1(operation);
        held->arguments = std::move(arguments);
        calls.append(held);
        return held;
    }
    // Takes the pointer by value so that the coroutine's own frame keeps the record alive while it
    // is suspended. An outcome that throws makes the whole request fail with that error.
    static QCoro::Task<SeedCardResult> wait(HeldPtr held)
    {
        WakeUp wake;
        // Cancelling the gate serves only as the signal to go on; nothing is thrown for it. No
        // token of the coordinator is listened to, so a request outlives the action that sent it,
        // and that is how the tests get late answers.
        wake.onCancel(held->gate);
        co_await std::move(wake);
        co_return held->outcome();
    }
};

// Each time limit waits until the test fires it; a cancelled one throws, as the real sleep does.
struct HeldTimer {
    // Shared, so that the timer function copied into the coordinator and fireLast() work on one
    // list.
    std::shared_ptr<QList<CancellationToken>> gates = std::make_shared<QList<CancellationToken>>();

    SeedActionCoordinator::Timer timer() const
    {
        // The captured list lives in the function object and not in the coroutine's frame, so it
        // is used only before the first suspension. The gate and the token are a local and a
        // parameter, which the frame does keep.
        return [gates = gates](std::chrono::nanoseconds, CancellationToken token) -> QCoro::Task<> {
            CancellationToken gate;
            gates->append(gate);
            WakeUp wake;
            // Either source ends the wait. The check after it tells them apart: a fired gate
            // returns normally, meaning that the time is up, while a cancelled token throws.
            wake.onCancel(gate);
            wake.onCancel(token);
            co_await std::move(wake);
            token.throwIfCancelled();
        };
    }
    // Ends the newest time limit as if it had run out. At least one action must have started its
    // timer, or last() has no element. Gates of earlier actions stay in the list, so only the
    // latest one is meant.
    void fireLast() const
    {
        gates->last().cancel();
        QCoreApplication::processEvents();
    }
};

// Settles a held request. The outcome goes in first because cancelling the gate may resume the
// coroutine at once; the events are then processed so that whatever was queued has run before the
// test looks at the state.
void release(const HeldPtr &held, std::function<SeedCardResult()> outcome)
{
    held->outcome = std::move(outcome);
    held->gate.cancel();
    QCoreApplication::processEvents();
}

// The error is copied into the function and thrown with its own type, so handlers that catch by
// type see the same error a real transport would throw.
template <typename Error> std::function<SeedCardResult()> failing(Error error)
{
    return [error]() -> SeedCardResult { throw error; };
}

const char *const savedAnswer = "Life admin";

Message greeting()
{
    return message("g", "bot", "text", 1000, {{"text", "Hello"}});
}

// Its id "u1" is the one the receipts in answeredCard() and confirmed() name, and its parent is
// the card. Changing one of these without the others breaks the link between the card and its
// saved answer.
Message userAnswer(const char *text = savedAnswer)
{
    return message("u1", "user", "text", 3000, {{"text", text}, {"parentId", "card"}});
}

// A card as it looks once an answer has been saved: the answer's text plus a receipt with its
// attempt and status. The answer's own message is not included, so callers add userAnswer() after
// it.
Message answeredCard(qint64 attempt, const char *status)
{
    return seedMessage("card", "g",
                       {{"answered", savedAnswer}, {"seedAnswer", receiptJson("u1", attempt, status)}});
}

// A coordinator over held requests and held time limits, with its callbacks wired to a plain state
// and some counters. The members are public because the fence rows reach them through a reference
// to this base class, which protected access would not allow even from a derived test.
class SeedActionCoordinatorTest : public ::testing::Test {
public:
    void SetUp() override
    {
        // Also run again by tests that try one fence per row: everything starts afresh.
        transport = std::make_shared<HeldSeedTransport>();
        // The session and the list of timer gates are not renewed here. card() looks entries up by
        // this same session, and fireLast() only wants the newest gate.
        writes = changes = unauthorized = 0;
        state = CompanionState();
        state.bots = {bot("b1", "t1")};
        state.messages.insert("t1", {greeting(), seedMessage("card", "g")});
        // The coordinator reads `state` by reference on each call, so tests can change it
        // directly. Changes made that way tell the coordinator nothing; the tests that need them
        // noticed call reconcile().
        coordinator = std::make_unique<SeedActionCoordinator>(
            [this]() -> const CompanionState & { return state; },
            [this](const CompanionState &next) {
                // Stands in for the store: a merged answer reaches `state` only through here, so
                // `writes` staying at 0 shows that nothing was merged.
                state = next;
                ++writes;
            },
            [this](const SeedActionCoordinator::Actions &) { ++changes; }, [this] { ++unauthorized; },
            std::chrono::seconds(20), timer.timer());
        // Session, foreground and viewed conversation are all in place before the first action.
        // Each is also one of the fences tried below, where taking it away ends an open action.
        coordinator->bind(session, transport);
        coordinator->setForeground(true);
        lease = coordinator->viewConversation("b1", "t1");
    }

    // Starts an action on the card; `returned` turns true once act() has come back.
    std::shared_ptr<bool> act(SeedAction action)
    {
        // Shared with the coroutine, which may finish long after this function has returned.
        auto returned = std::make_shared<bool>(false);
        const auto reference = coordinator->reference("b1", "t1", "card");
        EXPECT_TRUE(reference);
        if (!reference)
            return returned;
        // The lambda captures nothing and gets everything as parameters. It is a temporary that is
        // gone after this statement, so captures would dangle once the coroutine suspends, while
        // parameters are copied into its frame. The coordinator goes in by reference and has to
        // outlive the action.
        [](SeedActionCoordinator &c, SeedReference r, SeedAction a,
           std::shared_ptr<bool> done) -> QCoro::Task<> {
            auto acting = c.act(r, a);
            co_await std::move(acting);
            *done = true;
        }(*coordinator, *reference, std::move(action), returned);
        return returned;
    }

    // Gives a copy of the card's entry as it is now, so call it again after each step. It is empty
    // when the coordinator holds no entry for the card, as after a bind to another session, since
    // the session is part of the key.
    std::optional<SeedActionState> card() const
    {
        const auto &actions = coordinator->actions();
        const auto it = actions.constFind(SeedActionKey{session, "b1", "t1", "card"});
        return it == actions.cend() ? std::nullopt : std::optional(*it);
    }

    // The computer's confirmed reply to an answer (or a start) of `text`.
    static std::function<SeedCardResult()> confirmed(const char *text = savedAnswer, qint64 attempt = 0,
                                                     const char *status = "recorded")
    {
        // `text` and `status` are captured as bare pointers and read only when the request is
        // released, so pass string literals or other strings that live that long.
        return [=] {
            // Card, receipt and user message agree on the id "u1" and on the text. The rows that
            // expect a refusal start from this consistent reply and spoil one thing.
            Message card = seedMessage(
                "card", "g", {{"answered", text}, {"seedAnswer", receiptJson("u1", attempt, status)}});
            return SeedCardResult{true, QStringLiteral("recorded"), card, userAnswer(text)};
        };
    }

    CompanionState state;
    QUuid session = QUuid::createUuid();
    std::shared_ptr<HeldSeedTransport> transport = std::make_shared<HeldSeedTransport>();
    HeldTimer timer;
    // Declared after the state, the transport and the timer, so it is destroyed before them.
    std::unique_ptr<SeedActionCoordinator> coordinator;
    QUuid lease;
    int writes = 0;
    int changes = 0;
    int unauthorized = 0;
};

// Follows one card through answer, start and check, each reply being merged into the state the
// next action reads.
TEST_F(SeedActionCoordinatorTest, AnAnswerSettlesOnceTheConfirmedAnswerIsMerged)
{
    auto returned = act(SeedAction::answer(savedAnswer));
    ASSERT_EQ(transport->calls.size(), 1);
    EXPECT_EQ(transport->calls[0]->arguments, QStringList({"b1", "card", "t1", savedAnswer}));
    EXPECT_FALSE(*returned);
    ASSERT_TRUE(card());
    EXPECT_EQ(card()->phase, SeedActionPhase::pending);
    // `inFlight` is kept apart from the phase: it tells whether the request is still open, which
    // can go on after the action itself has failed.
    EXPECT_TRUE(card()->inFlight);

    // A second action on the card while the first is open does nothing.
    act(SeedAction::check());
    EXPECT_EQ(transport->calls.size(), 1);

    release(transport->calls[0], confirmed());
    EXPECT_TRUE(*returned);
    EXPECT_EQ(card()->phase, SeedActionPhase::settled);
    EXPECT_FALSE(card()->inFlight);
    EXPECT_FALSE(card()->message);
    EXPECT_EQ(card()->lastAnswer, QString(savedAnswer));
    EXPECT_EQ(writes, 1);
    // The thread began as "g" and "card"; "u1" came with the reply and hangs under the card.
    EXPECT_EQ(ids(state.transcript("t1")), QStringList({"g", "card", "u1"}));

    // The saved task starts with the receipt's attempt, and a check keeps the last answer.
    auto start = act(SeedAction::start());
    ASSERT_EQ(transport->calls.size(), 2);
    // The 0 comes from the receipt merged a moment ago, the default attempt of confirmed(), and
    // not from the transport's initial -1. The reply below then moves the receipt to attempt 1.
    EXPECT_EQ(transport->calls[1]->expectedAttempt, 0);
    release(transport->calls[1], confirmed(savedAnswer, 1, "starting"));
    EXPECT_EQ(card()->phase, SeedActionPhase::settled);
    act(SeedAction::check());
    // Looked at while the check is still open, so the earlier answer has to survive the start of a
    // new action and not just its end.
    EXPECT_EQ(card()->lastAnswer, QString(savedAnswer));
    release(transport->calls[2], confirmed(savedAnswer, 1, "started"));
    EXPECT_EQ(card()->phase, SeedActionPhase::settled);
    // Index 1 is the card, between the greeting and the answer. Its status went from "recorded"
    // through "starting" to "started", so each reply replaced the receipt before it.
    EXPECT_EQ(state.transcript("t1")[1].card->seedAnswer->status, SeedAnswerStatus::started);
}

// Each row sets up a thread and a bot that rule the action out. The card must then show a failure
// with the right sentence while the transport sees no call.
TEST_F(SeedActionCoordinatorTest, RefusalsBeforeSendingSendNothing)
{
    const QString cannotStart = SeedActionText::cannotStartAgain();
    // The blank answer includes U+3000, the ideographic space, so blankness goes beyond ASCII
    // white space. Length is counted in UTF-16 units, as QString does. A start depends on the
    // receipt as well as on the bot: it is refused with no receipt, with an uncertain one, or with
    // a good one while the bot is busy.
    const struct {
        const char *name;
        QList<Message> thread;
        json botExtra;
        SeedAction action;
        QString sentence;
    } rows[] = {
        {"blank answer",
         {greeting(), seedMessage("card", "g")},
         json::object(),
         SeedAction::answer(" \n\u3000"),
         SeedActionText::invalidAnswer()},
        {"4,001 units",
         {greeting(), seedMessage("card", "g")},
         json::object(),
         SeedAction::answer(QString(4001, u'a')),
         SeedActionText::invalidAnswer()},
        {"another answer than the saved one",
         {greeting(), answeredCard(0, "recorded"), userAnswer()},
         json::object(),
         SeedAction::answer("Coding"),
         SeedActionText::alreadyAnswered()},
        {"start without a receipt",
         {greeting(), seedMessage("card", "g")},
         json::object(),
         SeedAction::start(),
         cannotStart},
        {"start of an uncertain receipt",
         {greeting(), answeredCard(2, "uncertain"), userAnswer()},
         json::object(),
         SeedAction::start(),
         cannotStart},
        {"start while the teammate works",
         {greeting(), answeredCard(0, "recorded"), userAnswer()},
         json{{"busy", true}},
         SeedAction::start(),
         "This bot is working. Wait for it to finish before starting this saved task."},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // All rows share one coordinator. That works because a refusal leaves nothing in flight,
        // so the failure of one row does not block the action of the next.
        state.bots = {bot("b1", "t1", row.botExtra)};
        state.messages.insert("t1", row.thread);
        transport->calls.clear();
        auto returned = act(row.action);
        // True without a release or any event processing: a refused action comes back without ever
        // waiting.
        EXPECT_TRUE(*returned);
        EXPECT_TRUE(transport->calls.isEmpty());
        ASSERT_TRUE(card());
        EXPECT_EQ(card()->phase, SeedActionPhase::failed);
        EXPECT_EQ(card()->message, row.sentence);
        EXPECT_FALSE(card()->inFlight);
    }

    // The same text as the saved one is sent again; a not-started receipt sends its attempt.
    state.bots = {bot("b1", "t1")};
    state.messages.insert("t1", {greeting(), answeredCard(3, "not-started"), userAnswer()});
    transport->calls.clear();
    act(SeedAction::answer(savedAnswer));
    ASSERT_EQ(transport->calls.size(), 1);
    // The answer has to be settled before the start, since an open action on the card would
    // swallow the second one.
    release(transport->calls[0], confirmed(savedAnswer, 3, "not-started"));
    act(SeedAction::start());
    ASSERT_EQ(transport->calls.size(), 2);
    EXPECT_EQ(transport->calls[1]->expectedAttempt, 3);
}

// Replies that do not match the request, and errors from the transport. A 404 to an answer is a
// plain refusal and says so, but after a 408, a 503 or a lost connection the answer may or may not
// have been saved, so the sentence only says that it could not be confirmed.
TEST_F(SeedActionCoordinatorTest, RepliesAndFailuresThatCannotBeConfirmed)
{
    const QString couldNotConfirm = SeedActionText::couldNotConfirm();
    const struct {
        const char *name;
        SeedAction action;
        std::function<SeedCardResult()> outcome;
        QString sentence;
        int unauthorized;
    } rows[] = {
        {"another answer came back", SeedAction::answer(savedAnswer), confirmed("Coding"), couldNotConfirm,
         0},
        {"no outcome", SeedAction::answer(savedAnswer),
         [] {
             // A reply that is right in every other way, so the missing outcome alone must be
             // enough to refuse it.
             auto result = confirmed()();
             result.outcome.reset();
             return result;
         },
         couldNotConfirm, 0},
        {"check answered for another card", SeedAction::check(),
         [] {
             // The card in the reply is "card-2", while the check asked about "card".
             return SeedCardResult{true, std::nullopt, seedMessage("card-2", "g"), std::nullopt};
         },
         SeedActionText::notMatched(), 0},
        {"answer refused with 404", SeedAction::answer(savedAnswer), failing(APIError::status(404)),
         "The request was not accepted. That is no longer there.", 0},
        {"answer refused with 408", SeedAction::answer(savedAnswer), failing(APIError::status(408)),
         couldNotConfirm, 0},
        {"answer refused with 503", SeedAction::answer(savedAnswer), failing(APIError::status(503)),
         couldNotConfirm, 0},
        {"answer lost on the way", SeedAction::answer(savedAnswer), failing(APIError::transport("offline")),
         couldNotConfirm, 0},
        {"check refused with 404", SeedAction::check(), failing(APIError::status(404)),
         "Could not check the saved status. That is no longer there. Try checking again.", 0},
        {"401", SeedAction::check(), failing(APIError::status(401)),
         "This phone is not paired with that computer.", 1},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // Puts the unanswered card back, so that no row depends on the one before it.
        state.messages.insert("t1", {greeting(), seedMessage("card", "g")});
        const CompanionState before = state;
        unauthorized = 0;
        writes = 0;
        transport->calls.clear();
        auto returned = act(row.action);
        // Stops the test here if nothing was sent, because the next line needs the first call to
        // exist.
        ASSERT_EQ(transport->calls.size(), 1);
        release(transport->calls[0], row.outcome);
        EXPECT_TRUE(*returned);
        ASSERT_TRUE(card());
        EXPECT_EQ(card()->phase, SeedActionPhase::failed);
        EXPECT_EQ(card()->message, row.sentence);
        EXPECT_FALSE(card()->inFlight);
        EXPECT_EQ(writes, 0);
        EXPECT_EQ(state.transcript("t1"), before.transcript("t1"));
        // Only the 401 row expects a call to the unauthorized handler, and exactly one; the other
        // errors must not make the phone look unpaired.
        EXPECT_EQ(unauthorized, row.unauthorized);
    }
}

// Each fence falls while the answer's request is open. The action must end at once, and the
// confirmed reply that arrives afterwards must change nothing in the state.
TEST_F(SeedActionCoordinatorTest, EveryFenceDropsTheLateAnswer)
{
    const struct {
        const char *name;
        std::function<void(SeedActionCoordinatorTest &)> fence;
        bool keepsClosingState; // false: a new session empties the actions
    } rows[] = {
        {"background", [](auto &t) { t.coordinator->setForeground(false); }, true},
        {"background and back",
         [](auto &t) {
             t.coordinator->setForeground(false);
             t.coordinator->setForeground(true);
         },
         true},
        {"same conversation viewed again", [](auto &t) { t.coordinator->viewConversation("b1", "t1"); },
         true},
        {"view left", [](auto &t) { t.coordinator->leaveConversation(t.lease); }, true},
        {"connection changed", [](auto &t) { t.coordinator->connectionChanged(); }, true},
        {"new session", [](auto &t) { t.coordinator->bind(QUuid::createUuid(), t.transport); }, false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // Needed for each row because a fence leaves the coordinator in the background, without a
        // view or bound to another session.
        SetUp();
        auto returned = act(SeedAction::answer(savedAnswer));
        ASSERT_EQ(transport->calls.size(), 1);
        row.fence(*this);
        // Checked before the request is released: the fence itself ends the wait, and act() does
        // not hang on for the transport.
        EXPECT_TRUE(*returned);
        if (row.keepsClosingState) {
            ASSERT_TRUE(card());
            EXPECT_EQ(card()->phase, SeedActionPhase::failed);
            EXPECT_EQ(card()->message, SeedActionText::stillClosing());
            // The request is still open behind the failed action, so the card stays blocked until
            // the transport answers.
            EXPECT_TRUE(card()->inFlight);
        } else {
            EXPECT_TRUE(coordinator->actions().isEmpty());
        }
        release(transport->calls[0], confirmed());
        // The reply released here is the very one that settles the card in the first test, so only
        // the fence can have kept it out.
        EXPECT_EQ(writes, 0);
        if (row.keepsClosingState) {
            ASSERT_TRUE(card());
            // The late reply does one thing, which is to free the card for a new action. The
            // sentence shown to the user stays as it was.
            EXPECT_FALSE(card()->inFlight);
            EXPECT_EQ(card()->message, SeedActionText::stillClosing());
        } else {
            // The late reply must not bring back an entry for a session that is gone.
            EXPECT_TRUE(coordinator->actions().isEmpty());
        }
    }

    // The newest message the action saw leaves the visible branch.
    SetUp();
    // The thread is now g, card, x, so "x" is the newest message when the action starts.
    state.messages["t1"].append(message("x", "bot", "text", 4000, {{"text", "More"}, {"parentId", "card"}}));
    act(SeedAction::answer(savedAnswer));
    // With the card as the active leaf the visible branch ends there and "x" drops out of it. The
    // state was changed directly, so reconcile() has to be called for the coordinator to notice.
    state.bots[0].activeLeafId = "card";
    coordinator->reconcile();
    EXPECT_EQ(card()->message, SeedActionText::stillClosing());
    release(transport->calls[0], confirmed());
    EXPECT_EQ(writes, 0);

    // Leaving an earlier view changes nothing.
    SetUp();
    const QUuid earlier = lease;
    // A second view of the same conversation gives a new lease and makes the first one stale.
    // Leaving with the stale lease must not end an action started under the new one, so the card
    // stays pending.
    lease = coordinator->viewConversation("b1", "t1");
    act(SeedAction::answer(savedAnswer));
    coordinator->leaveConversation(earlier);
    EXPECT_EQ(card()->phase, SeedActionPhase::pending);
}

// The limit of 20 seconds never really passes; the test fires it by hand while the request stays
// held.
TEST_F(SeedActionCoordinatorTest, TheTimeLimitEndsTheWaitButNotTheRequest)
{
    auto returned = act(SeedAction::answer(savedAnswer));
    timer.fireLast();
    EXPECT_TRUE(*returned);
    EXPECT_EQ(card()->phase, SeedActionPhase::failed);
    EXPECT_EQ(card()->message, SeedActionText::timedOut());
    EXPECT_TRUE(card()->inFlight);

    // Still registered: no new action until the answer arrives, and that answer is not merged.
    act(SeedAction::check());
    // Still 1, so the check was not sent: the open request blocks the card even though its action
    // has already failed.
    EXPECT_EQ(transport->calls.size(), 1);
    release(transport->calls[0], confirmed());
    EXPECT_EQ(writes, 0);
    EXPECT_FALSE(card()->inFlight);
    // The late reply clears `inFlight` but leaves the time-out sentence standing, and only then
    // does the next check reach the transport as the second call.
    EXPECT_EQ(card()->message, SeedActionText::timedOut());
    act(SeedAction::check());
    EXPECT_EQ(transport->calls.size(), 2);
}

// A 503 leaves open whether the answer was saved. When the thread later shows it on the card, the
// failure has to go away by itself.
TEST_F(SeedActionCoordinatorTest, AFailedAnswerClearsOnceTheCardShowsItSaved)
{
    act(SeedAction::answer(savedAnswer));
    release(transport->calls[0], failing(APIError::status(503)));
    ASSERT_TRUE(card());
    EXPECT_EQ(card()->phase, SeedActionPhase::failed);

    // Another answer on the card does not clear it; the very text does.
    state.messages.insert(
        "t1",
        {greeting(),
         seedMessage("card", "g", {{"answered", "Coding"}, {"seedAnswer", receiptJson("u1", 0, "recorded")}}),
         userAnswer("Coding")});
    coordinator->reconcile();
    // The card now holds "Coding" while the failed action sent "Life admin", so the failure still
    // stands.
    EXPECT_TRUE(card());
    state.messages.insert("t1", {greeting(), answeredCard(0, "recorded"), userAnswer()});
    coordinator->reconcile();
    // The entry is removed altogether instead of turning into a settled one.
    EXPECT_FALSE(card());
}

TEST(SeedSnapshotRefresh, AppliesOnlyAReadNoChangeOvertook)
{
    // Runs one refresh. `movesPerRead` is how far the revision moves during each read, and
    // `stillWanted` tells whether the caller still wants the fleet after the first read.
    const auto run = [](int movesPerRead, bool stillWanted) {
        struct Outcome {
            int reads = 0;
            int applied = 0;
            QList<std::chrono::nanoseconds> pauses;
            QString error;
        };
        // Outcome and revision are shared because the coroutine and the callbacks it hands over
        // all work on them; the coroutine gets them as parameters, since its lambda is a
        // temporary.
        auto outcome = std::make_shared<Outcome>();
        auto revision = std::make_shared<quint64>(7);
        [](std::shared_ptr<Outcome> o, std::shared_ptr<quint64> rev, int moves,
           bool wanted) -> QCoro::Task<> {
            try {
                // The callbacks read the fleet, give the current revision, tell whether the result
                // is still wanted, apply it and pause. The wanted check is true as long as nothing
                // has been read, so with `stillWanted` false the first read still takes place and
                // only its result is refused.
                auto refreshing = SeedSnapshotRefresh::hydrate(
                    [o, rev, moves]() -> QCoro::Task<Fleet> {
                        ++o->reads;
                        *rev += moves;
                        co_return Fleet{};
                    },
                    [rev] { return *rev; }, [o, wanted] { return wanted || o->reads == 0; },
                    [o](const Fleet &) { ++o->applied; }, std::chrono::milliseconds(5),
                    [o](std::chrono::nanoseconds pause, CancellationToken) -> QCoro::Task<> {
                        // The pause is noted and not slept, so the test runs without delay and can
                        // compare the exact lengths.
                        o->pauses.append(pause);
                        co_return;
                    });
                co_await std::move(refreshing);
            } catch (const APIError &error) {
                o->error = error.userText();
            } catch (const OperationCancelled &) {
                o->error = QStringLiteral("cancelled");
            }
        }(outcome, revision, movesPerRead, stillWanted);
        QCoreApplication::processEvents();
        return *outcome;
    };

    // The revision is 7 before and after the read, so the fleet is applied at the first try.
    const auto steady = run(0, true);
    EXPECT_EQ(steady.reads, 1);
    EXPECT_EQ(steady.applied, 1);
    EXPECT_TRUE(steady.error.isEmpty());

    // The reads move the revision from 7 to 8, 8 to 9 and 9 to 10, so none of them is current when
    // it ends. After three reads the refresh gives up with an error; the pauses lie between the
    // reads and double from 5 to 10 ms, with none after the last.
    const auto moving = run(1, true);
    EXPECT_EQ(moving.reads, 3);
    EXPECT_EQ(moving.applied, 0);
    EXPECT_EQ(moving.pauses,
              (QList<std::chrono::nanoseconds>{std::chrono::milliseconds(5), std::chrono::milliseconds(10)}));
    EXPECT_EQ(moving.error, SeedActionText::refreshKeptChanging());

    // The caller stopped wanting it during the read: the fleet is dropped.
    const auto unwanted = run(0, false);
    EXPECT_EQ(unwanted.reads, 1);
    EXPECT_EQ(unwanted.applied, 0);
    // Ends as a cancellation and not as an APIError, so there is no error sentence for the user.
    // It also does not read again.
    EXPECT_EQ(unwanted.error, "cancelled");
}

} // namespace
