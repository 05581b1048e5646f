// Answers to approval cards over a transport and a timer that hold until the test lets them go, so
// screen, session, connection and card changes land while an answer is in flight.
#include "../Store/StoreFixtures.h"

#include "ZuzodozizOrir/Approvals/ApprovalActionCoordinator.h"
#include "ZuzodozizOrir/Async/OperationErrors.h"
#include "ZuzodozizOrir/Async/WakeUp.h"
#include "ZuzodozizOrir/CompanionLink/APIError.h"
#include "ZuzodozizOrir/Store/CompanionState.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

using namespace ZuzodozizOrir;
using namespace StoreFixtures;

namespace {

// One transport call that waits until the test releases it; then it returns or throws what it was given.
struct HeldCall {
    // Tells which transport method made the call, so a test can tell a stored grant from an
    // answer, and a screen answer from one given on the talk board.
    enum class Kind { grant, respond, hardware };
    Kind kind;
    ApprovalAction action;
    CancellationToken token; // the coordinator's cancellation
    // A token used the other way round: the test cancels it to let the call go on. Kept apart from
    // `token`, so a cancellation by the coordinator can be seen while the call is still held.
    CancellationToken gate;
    // Looked at before the two results below, so a call that is to fail needs neither of them set.
    std::function<void()> thrower; // throws, or does nothing
    // Must be set before the gate opens on a respond or hardware call, because `answer`
    // dereferences it unchecked. A grant call ignores it.
    std::optional<ApprovalOutcome> outcome;
    // Must be set before the gate opens on a grant call. The other two kinds ignore it.
    std::optional<ApprovalGrantReceipt> receipt;
};

// Records each call and suspends it on its own gate. The coordinator's token is stored but does
// not end the call, so a test can cancel an answer, look at the state in between, and still
// deliver a late reply.
class HeldTransport : public HardwareApprovalTransport {
public:
    QCoro::Task<ApprovalGrantReceipt> grantApproval(ApprovalReference, CancellationToken token) const override
    {
        // A grant carries no action of its own, so the recorded one is a default value and means
        // nothing.
        auto held = hold(HeldCall::Kind::grant, {}, token);
        WakeUp wake;
        // Waits on the gate and not on `token`: a cancelled call stays open until the test lets it
        // go, and that is what makes the closing state visible.
        wake.onCancel(held->gate);
        co_await std::move(wake);
        if (held->thrower)
            held->thrower();
        co_return *held->receipt;
    }
    QCoro::Task<ApprovalOutcome> respondToApproval(ApprovalReference, ApprovalAction action,
                                                   CancellationToken token) const override
    {
        // Not a coroutine itself: `hold` records the call at once, and `answer` then does the
        // waiting. A test can therefore look at `calls` straight after a submit.
        return answer(hold(HeldCall::Kind::respond, action, token));
    }
    QCoro::Task<ApprovalOutcome> respondToHardwareApproval(ApprovalReference, ApprovalAction action,
                                                           CancellationToken token) const override
    {
        return answer(hold(HeldCall::Kind::hardware, action, token));
    }

    // Mutable because the transport's methods are const. Calls stay listed after they end, so a
    // test that reuses the transport clears the list or compares sizes. The shared pointers keep a
    // call usable while both the test and its coroutine hold it.
    mutable QList<std::shared_ptr<HeldCall>> calls;

private:
    std::shared_ptr<HeldCall> hold(HeldCall::Kind kind, ApprovalAction action, CancellationToken token) const
    {
        // The braces follow the field order of HeldCall: kind, action, token, then a fresh gate,
        // no thrower, no outcome and no receipt. The last three are filled in by the test.
        auto held = std::make_shared<HeldCall>(HeldCall{kind, action, token, {}, {}, {}, {}});
        calls.append(held);
        return held;
    }
    // Static, with the call passed by value: the coroutine frame then owns its share of the call
    // and does not depend on the transport object while suspended.
    static QCoro::Task<ApprovalOutcome> answer(std::shared_ptr<HeldCall> held)
    {
        WakeUp wake;
        wake.onCancel(held->gate);
        co_await std::move(wake);
        if (held->thrower)
            held->thrower();
        co_return *held->outcome;
    }
};

// Only the screen's operations: the talk board cannot use it.
class ScreenOnlyTransport final : public ApprovalTransport {
public:
    QCoro::Task<ApprovalGrantReceipt> grantApproval(ApprovalReference, CancellationToken) const override
    {
        co_return ApprovalGrantReceipt{};
    }
    QCoro::Task<ApprovalOutcome> respondToApproval(ApprovalReference, ApprovalAction,
                                                   CancellationToken) const override
    {
        co_return ApprovalOutcome::allowedOnce;
    }
};

// An answer that ends the moment the coordinator cancels it, as the network client does by aborting its
// reply.
class AbortingTransport final : public ApprovalTransport {
public:
    QCoro::Task<ApprovalGrantReceipt> grantApproval(ApprovalReference, CancellationToken token) const override
    {
        WakeUp wake;
        wake.onCancel(token);
        co_await std::move(wake);
        throw OperationCancelled();
    }
    QCoro::Task<ApprovalOutcome> respondToApproval(ApprovalReference, ApprovalAction,
                                                   CancellationToken token) const override
    {
        // Counted before the wait, so a test can check that the answer is really out before it
        // raises a fence.
        ++answers;
        WakeUp wake;
        // Unlike HeldTransport, this listens to the coordinator's own token, so no release by the
        // test is needed to end the call.
        wake.onCancel(token);
        co_await std::move(wake);
        throw OperationCancelled();
    }
    mutable int answers = 0;
};

// Stands in for the coordinator's time-out. It ignores the length asked for and waits until the
// test fires it or the coordinator cancels it, so no test waits in real time.
struct HeldTimer {
    struct Pending {
        CancellationToken token;
        CancellationToken gate;
    };
    // Shared, so the function handed to the coordinator and the fixture's `fireAll` work on the
    // same list, however often that function is copied.
    std::shared_ptr<QList<std::shared_ptr<Pending>>> pending =
        std::make_shared<QList<std::shared_ptr<Pending>>>();

    ApprovalActionCoordinator::Timer timer() const
    {
        // The coroutine frame keeps parameters and locals but not a lambda's captures. That is why
        // `list` is used before the first suspension, and only `entry` and `token` are needed
        // after it.
        return [list = pending](std::chrono::nanoseconds, CancellationToken token) -> QCoro::Task<> {
            auto entry = std::make_shared<Pending>(Pending{token, {}});
            list->append(entry);
            WakeUp wake;
            // Either token ends the wait: the gate means that the time has run out, the other that
            // the time-out is no longer wanted.
            wake.onCancel(entry->gate);
            wake.onCancel(token);
            co_await std::move(wake);
            // Separates the two ways of waking. After a cancellation this throws, so the wait
            // returns normally only when the gate alone was opened.
            token.throwIfCancelled();
        };
    }
    // Fires every wait recorded so far. Entries are not removed, so this includes waits that have
    // already ended and, after a second `make`, those of the earlier coordinator.
    void fireAll() const
    {
        for (const auto &entry : *pending)
            entry->gate.cancel();
        // Lets work queued on the event loop run now, so the caller can check the resulting state
        // on its next line.
        QCoreApplication::processEvents();
    }
};

// The result is stored before the gate opens, because the call reads it as soon as it resumes. For
// a grant call the outcome is ignored and the receipt must already be set.
void releaseOutcome(const std::shared_ptr<HeldCall> &held, ApprovalOutcome outcome)
{
    held->outcome = outcome;
    held->gate.cancel();
    QCoreApplication::processEvents();
}

// The error is captured under its own type, so the coordinator's handlers see exactly that type
// and not a base of it. As above, the thrower is stored before the gate opens.
template <typename Error> void releaseError(const std::shared_ptr<HeldCall> &held, Error error)
{
    held->thrower = [error] { throw error; };
    held->gate.cancel();
    QCoreApplication::processEvents();
}

// A call whose cancellation reached the network layer ends as cancelled.
void releaseCancelled(const std::shared_ptr<HeldCall> &held)
{
    releaseError(held, OperationCancelled());
}

// Expected when the answer itself was sent and no fitting reply confirmed it, whether through an
// error, an unfitting outcome or a fence.
const QString responseSentence =
    QStringLiteral("Couldn't confirm the answer. Check the conversation before choosing again.");
const QString preparingSentence =
    QStringLiteral("This action stopped before sending. Check the conversation before choosing again.");
// Expected when the grant request went out and no receipt that fits the card has come back, so
// neither result may be claimed.
const QString grantUnsure = QStringLiteral("Couldn't confirm whether the preference was saved. No permission "
                                           "answer was sent. Check the conversation before choosing again.");
// Expected when the receipt fits but a fence came first: the grant stands and the answer is held
// back.
const QString grantSaved =
    QStringLiteral("The preference was saved. No permission answer was sent. Check the "
                   "conversation before choosing again.");
// Added to a stage sentence while a fenced call has not ended yet. The leading blank separates the
// two, as the tests join them directly.
const QString closing = QStringLiteral(" The previous request is still closing.");

// A tool and an allow key make this a permission card that can also take "always allow". Changing
// just the title gives a card with the same ids but another signature, which is how the tests edit
// a card.
Message permissionCard(const char *id, const char *requestId, const char *title = "Run ls?")
{
    return approval(id, 2, requestId,
                    {{"parentId", "p0"},
                     {"from", {{"botId", "b1"}, {"name", "B"}, {"color", "blue"}}},
                     {"card",
                      {{"title", title},
                       {"subtitle", ""},
                       {"options", {"Allow", "Deny", "Always allow"}},
                       {"requestId", requestId},
                       {"tool", "shell"},
                       {"allowKey", "shell:ls"}}}});
}

// Has no tool, which makes it a question: it takes one of its own options and not allow or deny.
// It shares the parent p0 with the permission card, so the two sit on sibling branches.
Message questionCard(const char *id, const char *requestId)
{
    return approval(id, 3, requestId,
                    {{"parentId", "p0"},
                     {"from", {{"botId", "b1"}, {"name", "B"}, {"color", "blue"}}},
                     {"card",
                      {{"title", "Which one?"},
                       {"subtitle", ""},
                       {"options", {"Red", "Blue"}},
                       {"requestId", requestId}}}});
}

// The members are public because the fence table reaches them through a reference to this class.
// From a test body, which belongs to a derived class, protected members could not be used that
// way.
class ApprovalActionCoordinatorTest : public ::testing::Test {
public:
    // Some tests call this again to get a fresh card and coordinator. It leaves the recorded
    // calls, timers, confirmations and counters as they are, so those tests clear what they go on
    // to count.
    void SetUp() override
    {
        state.bots = {bot("b1", "t1", {{"activeLeafId", "c1"}})};
        state.messages["t1"] = {message("p0", "user", "text", 1, {{"text", "go"}}),
                                permissionCard("c1", "r1")};
        make(4);
    }

    // Replaces the coordinator. The signal connections go away with the old sender, so nothing is
    // counted twice. Without `bound`, the fixture's HeldTransport is used.
    void make(int maximumContexts, std::shared_ptr<const ApprovalTransport> bound = nullptr)
    {
        // The coordinator gets a way to read `state`, not a copy, so a test's change to a card is
        // seen at the next call. The thirty seconds go to the held timer, which ignores them.
        coordinator = std::make_unique<ApprovalActionCoordinator>(
            [this]() -> const CompanionState & { return state; }, std::chrono::seconds(30), maximumContexts,
            timer.timer());
        QObject::connect(coordinator.get(), &ApprovalActionCoordinator::unauthorized,
                         [this] { ++unauthorizedCalls; });
        // Screen and talk-board confirmations go to separate lists, so a test can show that an
        // answer was announced by the right signal and not by the other.
        QObject::connect(
            coordinator.get(), &ApprovalActionCoordinator::confirmed,
            [this](const ApprovalReference &, ApprovalOutcome outcome) { confirmations.append(outcome); });
        QObject::connect(coordinator.get(), &ApprovalActionCoordinator::confirmedFromHardware,
                         [this](const ApprovalReference &, ApprovalOutcome outcome) {
                             hardwareConfirmations.append(outcome);
                         });
        QObject::connect(coordinator.get(), &ApprovalActionCoordinator::actionChanged,
                         [this](const ApprovalActionKey &) { ++keyedNotices; });
        // A screen answer needs all three steps: a bound session with its transport, the
        // foreground, and a lease for the conversation on screen. Entering also replaces the lease
        // of an earlier `make`.
        coordinator->bind(session, bound ? bound : transport);
        coordinator->setForeground(true);
        lease = coordinator->enter(context);
    }

    // Captures the card as it is in `state` at this moment, signature included, so call it again
    // after editing a card. The card must be a live request on the active branch, since the result
    // is dereferenced unchecked.
    ApprovalReference referenceTo(const char *cardId = "c1") const
    {
        for (const Message &m : state.messages.value("t1")) {
            if (m.id == QLatin1String(cardId))
                return *coordinator->reference(context, m);
        }
        // Marks the test as failed but returns an empty reference, so the test can run on.
        ADD_FAILURE() << "no card " << cardId;
        return {};
    }

    // Reads the table directly and gives a default state for an unknown key. It does not hide the
    // state of an edited card, as `actionState` does.
    ApprovalActionState stateOf(const ApprovalReference &reference) const
    {
        return coordinator->actions().value(reference.key());
    }

    // The transport must have been called at least once, as `last` needs a non-empty list.
    std::shared_ptr<HeldCall> lastCall() const { return transport->calls.last(); }

    CompanionState state;
    QUuid session = QUuid::createUuid();
    // Declared after `session` because its initialiser reads it, and members are initialised in
    // the order of declaration.
    ComposerContext context{session, {ComposerTarget::Kind::bot, "b1", "t1"}};
    std::shared_ptr<HeldTransport> transport = std::make_shared<HeldTransport>();
    HeldTimer timer;
    // Declared after `state`, which its accessor reads, and therefore destroyed before it.
    std::unique_ptr<ApprovalActionCoordinator> coordinator;
    ApprovalViewLease lease;
    int unauthorizedCalls = 0;
    int keyedNotices = 0;
    QList<ApprovalOutcome> confirmations, hardwareConfirmations;
};

TEST_F(ApprovalActionCoordinatorTest, DeliveredAnswersSettleWithTheirSentenceAndConfirmOnce)
{
    const struct {
        const char *name;
        ApprovalAction action;
        ApprovalOutcome outcome;
        const char *sentence;
    } rows[] = {
        {"allow", ApprovalAction::allow(), ApprovalOutcome::allowedOnce, "Allowed once."},
        {"deny", ApprovalAction::deny(), ApprovalOutcome::rejected, "Denied."},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // Each row answers the same request r1, and a settled request refuses another answer, so
        // every row needs a new coordinator.
        SetUp();
        transport->calls.clear();
        confirmations.clear();
        const ApprovalReference reference = referenceTo();
        ASSERT_TRUE(coordinator->submit(reference, row.action, lease));
        EXPECT_EQ(stateOf(reference).phase, ApprovalActionPhase::pending);
        EXPECT_TRUE(stateOf(reference).inFlight);
        // A plain answer shows no text while it runs, whereas one that follows a stored grant
        // does.
        EXPECT_FALSE(stateOf(reference).message);
        // One answer per request while it runs.
        EXPECT_FALSE(coordinator->submit(reference, row.action, lease));
        ASSERT_EQ(transport->calls.size(), 1);
        EXPECT_EQ(lastCall()->kind, HeldCall::Kind::respond);
        EXPECT_EQ(lastCall()->action, row.action);

        releaseOutcome(lastCall(), row.outcome);
        const ApprovalActionState settled = stateOf(reference);
        EXPECT_EQ(settled.phase, ApprovalActionPhase::settled);
        EXPECT_FALSE(settled.inFlight);
        EXPECT_EQ(settled.outcome, row.outcome);
        EXPECT_EQ(settled.message, QString::fromUtf8(row.sentence));
        // The whole list is compared, so a second confirmation of the same answer would fail here
        // too.
        EXPECT_EQ(confirmations, QList<ApprovalOutcome>{row.outcome});
        EXPECT_EQ(coordinator->actionState(reference), settled);
        // Final while the card keeps its signature; the time-out was dropped with the request.
        EXPECT_FALSE(coordinator->submit(reference, ApprovalAction::allow(), lease));
        timer.fireAll();
        EXPECT_EQ(stateOf(reference), settled);
    }
}

TEST_F(ApprovalActionCoordinatorTest, AQuestionIsAnsweredWithOneOfItsOptions)
{
    // Puts a question under the same card and request ids as the permission card of the fixture.
    state.messages["t1"].last() = questionCard("c1", "r1");
    const ApprovalReference reference = referenceTo();
    // "Green" is not among Red and Blue. This refusal and the next leave no state behind that
    // would block the valid answer after them.
    EXPECT_FALSE(coordinator->submit(reference, ApprovalAction::answer("Green"), lease));
    EXPECT_FALSE(coordinator->submit(reference, ApprovalAction::allow(), lease));
    ASSERT_TRUE(coordinator->submit(reference, ApprovalAction::answer("Blue"), lease));
    releaseOutcome(lastCall(), ApprovalOutcome::answered);
    EXPECT_EQ(stateOf(reference).message, QStringLiteral("Answer delivered."));
    EXPECT_EQ(confirmations, QList<ApprovalOutcome>{ApprovalOutcome::answered});
}

TEST_F(ApprovalActionCoordinatorTest, AlwaysAllowStoresTheGrantBeforeAnswering)
{
    const ApprovalReference reference = referenceTo();
    ASSERT_TRUE(coordinator->submit(reference, ApprovalAction::alwaysAllow(), lease));
    ASSERT_EQ(transport->calls.size(), 1);
    EXPECT_EQ(lastCall()->kind, HeldCall::Kind::grant);

    // Every field agrees with the reference: bot, thread, request, card and allow key. The next
    // test changes them one at a time.
    lastCall()->receipt = ApprovalGrantReceipt{"b1", "t1", "r1", "c1", "shell:ls"};
    releaseOutcome(lastCall(), ApprovalOutcome::allowedOnce); // opens the gate; the receipt is the reply
    // The fitting receipt makes the coordinator send the answer at once, so from here `lastCall`
    // is the answer and no longer the grant.
    ASSERT_EQ(transport->calls.size(), 2);
    EXPECT_EQ(lastCall()->kind, HeldCall::Kind::respond);
    EXPECT_EQ(stateOf(reference).message,
              QStringLiteral("The preference was saved. Confirming your answer\u2026"));
    EXPECT_TRUE(stateOf(reference).grantSaved);

    releaseOutcome(lastCall(), ApprovalOutcome::allowedOnce);
    EXPECT_EQ(stateOf(reference).phase, ApprovalActionPhase::settled);
    EXPECT_EQ(stateOf(reference).message, QStringLiteral("The preference was saved. Allowed once."));
    // Storing the grant is not announced as a confirmation; the one entry comes from the answer.
    EXPECT_EQ(confirmations.size(), 1);
}

TEST_F(ApprovalActionCoordinatorTest, AReceiptForAnotherCardSendsNoAnswer)
{
    const ApprovalReference reference = referenceTo();
    // Each row differs from the right receipt in one field: the bot, the request, the card, and
    // the case of the key.
    const ApprovalGrantReceipt wrong[] = {
        {"b2", "t1", "r1", "c1", "shell:ls"},
        {"b1", "t1", "r2", "c1", "shell:ls"},
        {"b1", "t1", "r1", "c9", "shell:ls"},
        {"b1", "t1", "r1", "c1", "shell:LS"},
    };
    for (const auto &receipt : wrong) {
        SCOPED_TRACE(
            QString(receipt.botId + receipt.requestId + receipt.cardId + receipt.allowKey).toStdString());
        ASSERT_TRUE(coordinator->submit(reference, ApprovalAction::alwaysAllow(), lease));
        // Calls pile up over the rows, so the check is that the count does not grow once the
        // receipt is in, which shows that no answer followed the grant.
        const qsizetype calls = transport->calls.size();
        lastCall()->receipt = receipt;
        releaseOutcome(lastCall(), ApprovalOutcome::allowedOnce);
        EXPECT_EQ(transport->calls.size(), calls);
        EXPECT_EQ(stateOf(reference).phase, ApprovalActionPhase::failed);
        EXPECT_FALSE(stateOf(reference).grantSaved);
        // A receipt for something else proves nothing about this card, hence the unsure wording
        // and not the saved one.
        EXPECT_EQ(stateOf(reference).message, grantUnsure);
        EXPECT_FALSE(stateOf(reference).inFlight);
    }
    EXPECT_TRUE(confirmations.isEmpty());
}

TEST_F(ApprovalActionCoordinatorTest, AStoredGrantIsRememberedByTheNextAttempt)
{
    const ApprovalReference reference = referenceTo();
    ASSERT_TRUE(coordinator->submit(reference, ApprovalAction::alwaysAllow(), lease));
    lastCall()->receipt = ApprovalGrantReceipt{"b1", "t1", "r1", "c1", "shell:ls"};
    releaseOutcome(lastCall(), ApprovalOutcome::allowedOnce);
    // The call released here is the answer, as the grant has already gone through. The server's
    // "boom" must not show up in the message.
    releaseError(lastCall(), APIError::status(500, QStringLiteral("boom")));
    EXPECT_EQ(stateOf(reference).phase, ApprovalActionPhase::failed);
    EXPECT_EQ(stateOf(reference).message, QStringLiteral("The preference was saved. ") + responseSentence);

    // A failed state may be answered again; the grant is not asked for twice.
    ASSERT_TRUE(coordinator->submit(reference, ApprovalAction::allow(), lease));
    EXPECT_EQ(lastCall()->kind, HeldCall::Kind::respond);
    // The flag is carried over from the failed attempt. That is why even this plain allow is
    // worded as following a saved preference.
    EXPECT_TRUE(stateOf(reference).grantSaved);
    EXPECT_EQ(stateOf(reference).message,
              QStringLiteral("The preference was saved. Confirming your answer\u2026"));
    releaseOutcome(lastCall(), ApprovalOutcome::allowedOnce);
    EXPECT_EQ(stateOf(reference).message, QStringLiteral("The preference was saved. Allowed once."));
}

TEST_F(ApprovalActionCoordinatorTest, ErrorsShowTheStageSentenceAndOnlyClientErrorsAddTheServersWords)
{
    const struct {
        const char *name;
        std::function<void()> thrower;
        const char *expectedSuffix; // after the response sentence
        int unauthorized;
    } rows[] = {
        {"404 with a message", [] { throw APIError::status(404, QStringLiteral("No such request")); },
         " No such request", 0},
        {"409 with an empty message", [] { throw APIError::status(409, QString()); }, "", 0},
        {"500 with a message", [] { throw APIError::status(500, QStringLiteral("Internal")); }, "", 0},
        {"401", [] { throw APIError::status(401, QStringLiteral("Pair again")); }, " Pair again", 1},
        {"transport", [] { throw APIError::transport(QStringLiteral("offline")); }, "", 0},
        {"invalid receipt", [] { throw ApprovalError(ApprovalError::Kind::invalidReceipt); }, "", 0},
    };
    // All rows use one coordinator and one card: every row ends as failed, and a failed request
    // may be answered again.
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        unauthorizedCalls = 0;
        const ApprovalReference reference = referenceTo();
        ASSERT_TRUE(coordinator->submit(reference, ApprovalAction::allow(), lease));
        // The rows hold ready-made throwers, so this does by hand what `releaseError` does, in the
        // same order.
        lastCall()->thrower = row.thrower;
        lastCall()->gate.cancel();
        QCoreApplication::processEvents();
        EXPECT_EQ(stateOf(reference).phase, ApprovalActionPhase::failed);
        // For the 404 row this is the response sentence followed by " No such request"; for the
        // 500 row it is the sentence alone, although the server sent a text. The 401 row adds its
        // text and also raises `unauthorized` once.
        EXPECT_EQ(stateOf(reference).message, responseSentence + QString::fromUtf8(row.expectedSuffix));
        EXPECT_FALSE(stateOf(reference).inFlight);
        EXPECT_EQ(unauthorizedCalls, row.unauthorized);
    }
    EXPECT_TRUE(confirmations.isEmpty());
}

TEST_F(ApprovalActionCoordinatorTest, AnOldComputerAsksForAnUpdateBeforeAlwaysAllow)
{
    const ApprovalReference reference = referenceTo();
    ASSERT_TRUE(coordinator->submit(reference, ApprovalAction::alwaysAllow(), lease));
    releaseError(lastCall(), ApprovalError(ApprovalError::Kind::upgradeRequired));
    // This error brings its own text, which takes the place of the unsure-grant sentence. The call
    // count below shows that no answer followed.
    EXPECT_EQ(stateOf(reference).message, ApprovalError(ApprovalError::Kind::upgradeRequired).description());
    EXPECT_EQ(transport->calls.size(), 1);
}

TEST_F(ApprovalActionCoordinatorTest, AnOutcomeThatDoesNotFitIsNotDelivered)
{
    const ApprovalReference reference = referenceTo();
    ASSERT_TRUE(coordinator->submit(reference, ApprovalAction::allow(), lease));
    // "Rejected" does not answer an allow, so it counts as a failure that may be tried again and
    // not as a denial.
    releaseOutcome(lastCall(), ApprovalOutcome::rejected);
    EXPECT_EQ(stateOf(reference).phase, ApprovalActionPhase::failed);
    EXPECT_EQ(stateOf(reference).message, responseSentence);
    EXPECT_TRUE(confirmations.isEmpty());

    // Gone on the computer: final, and never confirmed.
    ASSERT_TRUE(coordinator->submit(reference, ApprovalAction::allow(), lease));
    releaseOutcome(lastCall(), ApprovalOutcome::unavailable);
    EXPECT_EQ(stateOf(reference).outcome, ApprovalOutcome::unavailable);
    EXPECT_EQ(stateOf(reference).message,
              QStringLiteral("The request is no longer available. This answer was not delivered."));
    // Contrast with the misfit above: "unavailable" settles the request, so another attempt is
    // refused.
    EXPECT_FALSE(coordinator->submit(reference, ApprovalAction::allow(), lease));
    EXPECT_TRUE(confirmations.isEmpty());
}

// Every fence while the answer is on the wire: the card says the request is closing until the call has
// really ended, then the stage sentence alone; nothing is confirmed even when the reply still arrives.
TEST_F(ApprovalActionCoordinatorTest, FencesDuringTheAnswerNeverReportItDelivered)
{
    const struct {
        const char *name;
        // Gets the fixture as a parameter, so that the table can be built once and each fence acts
        // on the coordinator made for its own row.
        std::function<void(ApprovalActionCoordinatorTest &)> fence;
        bool cancelledCall; // the call ends cancelled rather than with a reply
    } rows[] = {
        {"background", [](auto &t) { t.coordinator->setForeground(false); }, true},
        {"view left", [](auto &t) { t.coordinator->leave(t.lease); }, false},
        {"same conversation entered again", [](auto &t) { t.coordinator->enter(t.context); }, false},
        {"connection changed", [](auto &t) { t.coordinator->connectionChanged(); }, true},
        {"time-out", [](auto &t) { t.timer.fireAll(); }, true},
        {"card edited",
         [](auto &t) {
             // Changing `state` by itself notifies nobody; `reconcile` is what makes the
             // coordinator compare the running answer with the edited card.
             t.state.messages["t1"].last() = permissionCard("c1", "r1", "Run rm?");
             t.coordinator->reconcile();
         },
         false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        SetUp();
        confirmations.clear();
        const ApprovalReference reference = referenceTo();
        ASSERT_TRUE(coordinator->submit(reference, ApprovalAction::allow(), lease));
        row.fence(*this);
        // Taken between the fence and the end of the call: the state has failed already, yet the
        // request is still marked in flight.
        ApprovalActionState closingState = stateOf(reference);
        EXPECT_EQ(closingState.phase, ApprovalActionPhase::failed);
        EXPECT_TRUE(closingState.inFlight);
        EXPECT_EQ(closingState.message, responseSentence + closing);
        // Every fence cancels the call, including those where the reply arrives all the same.
        EXPECT_TRUE(lastCall()->token.isCancelled());

        // A call that still returns brings a fitting "allowed once", which would have settled the
        // request without the fence. It must change nothing but the in-flight mark and the closing
        // text.
        if (row.cancelledCall)
            releaseCancelled(lastCall());
        else
            releaseOutcome(lastCall(), ApprovalOutcome::allowedOnce);
        EXPECT_EQ(stateOf(reference).phase, ApprovalActionPhase::failed);
        EXPECT_FALSE(stateOf(reference).inFlight);
        EXPECT_EQ(stateOf(reference).message, responseSentence);
        EXPECT_TRUE(confirmations.isEmpty());
    }
}

TEST_F(ApprovalActionCoordinatorTest, AnAnswerThatEndsAtItsFenceIsNotLeftInFlight)
{
    // The connection changes while the answer is out, and the answer stops at once: nothing is closing.
    auto aborting = std::make_shared<AbortingTransport>();
    // Builds a second coordinator over the aborting transport and takes a new lease, so the
    // reference below has to come after it.
    make(4, aborting);
    const ApprovalReference reference = referenceTo();
    ASSERT_TRUE(coordinator->submit(reference, ApprovalAction::allow(), lease));
    ASSERT_EQ(aborting->answers, 1);
    // The cancellation ends the call from within, and no events are processed before the checks.
    // The in-flight mark must therefore be gone by the time this returns.
    coordinator->connectionChanged();
    EXPECT_EQ(stateOf(reference).phase, ApprovalActionPhase::failed);
    EXPECT_FALSE(stateOf(reference).inFlight);
    EXPECT_EQ(stateOf(reference).message, responseSentence);
    EXPECT_TRUE(confirmations.isEmpty());
}

TEST_F(ApprovalActionCoordinatorTest, AFenceDuringTheGrantNamesWhatWasSaved)
{
    const ApprovalReference reference = referenceTo();
    // Fenced while the grant is pending, and the computer then confirms it: the preference is saved,
    // but no answer goes out.
    ASSERT_TRUE(coordinator->submit(reference, ApprovalAction::alwaysAllow(), lease));
    coordinator->setForeground(false);
    // The receipt is still out at this point, so the text may not say that the preference was
    // saved.
    EXPECT_EQ(stateOf(reference).message, grantUnsure + closing);
    lastCall()->receipt = ApprovalGrantReceipt{"b1", "t1", "r1", "c1", "shell:ls"};
    // The late receipt is still read: it turns the unsure text into the saved one, but the fence
    // keeps the answer from being sent.
    releaseOutcome(lastCall(), ApprovalOutcome::allowedOnce);
    EXPECT_EQ(transport->calls.size(), 1);
    EXPECT_EQ(stateOf(reference).message, grantSaved);
    EXPECT_TRUE(stateOf(reference).grantSaved);
    EXPECT_FALSE(stateOf(reference).inFlight);
}

TEST_F(ApprovalActionCoordinatorTest, ANewSessionEmptiesTheTableAndOldAnswersWriteNothing)
{
    const ApprovalReference reference = referenceTo();
    ASSERT_TRUE(coordinator->submit(reference, ApprovalAction::allow(), lease));
    const auto old = lastCall();
    // The same transport under a new session id: the change of session alone empties the table and
    // cancels the call.
    coordinator->bind(QUuid::createUuid(), transport);
    EXPECT_TRUE(coordinator->actions().isEmpty());
    EXPECT_TRUE(old->token.isCancelled());
    const int before = keyedNotices;
    releaseOutcome(old, ApprovalOutcome::allowedOnce);
    EXPECT_TRUE(coordinator->actions().isEmpty());
    EXPECT_EQ(keyedNotices, before + 1); // its end is still announced
    EXPECT_TRUE(confirmations.isEmpty());
    // The reference of the old session is not answerable any more.
    EXPECT_FALSE(coordinator->submit(reference, ApprovalAction::allow(), lease));
}

TEST_F(ApprovalActionCoordinatorTest, ReconcileSparesAnAnswerWhoseCardTheComputerAlreadyClosed)
{
    const ApprovalReference reference = referenceTo();
    ASSERT_TRUE(coordinator->submit(reference, ApprovalAction::allow(), lease));
    // The computer's own update that the card is answered can reach the state before the reply to
    // the answer does, so it must not be taken for a conflict.
    state.messages["t1"].last().card->answered = QStringLiteral("Allow");
    coordinator->reconcile();
    EXPECT_FALSE(lastCall()->token.isCancelled());
    releaseOutcome(lastCall(), ApprovalOutcome::allowedOnce);
    EXPECT_EQ(stateOf(reference).phase, ApprovalActionPhase::settled);
    EXPECT_EQ(confirmations.size(), 1);

    // Before the answer is on its way, a closed card stops it.
    SetUp();
    const ApprovalReference again = referenceTo();
    // This time the grant is still out when the card closes, so nobody can yet have answered
    // through this coordinator and the closed card does count as a fence.
    ASSERT_TRUE(coordinator->submit(again, ApprovalAction::alwaysAllow(), lease));
    state.messages["t1"].last().card->answered = QStringLiteral("Deny");
    coordinator->reconcile();
    EXPECT_TRUE(lastCall()->token.isCancelled());
    EXPECT_EQ(stateOf(again).message, grantUnsure + closing);
}

TEST_F(ApprovalActionCoordinatorTest, ScreenAnswersNeedTheCurrentLeaseForTheSameConversation)
{
    const ApprovalReference reference = referenceTo();
    EXPECT_TRUE(coordinator->canSubmit(reference, lease));
    EXPECT_FALSE(coordinator->canSubmit(reference, std::nullopt));
    EXPECT_FALSE(coordinator->submit(reference, ApprovalAction::allow(), std::nullopt));
    // Has the id of the current lease but names another conversation: the id alone is not enough.
    const ApprovalViewLease elsewhere{lease.id, {session, {ComposerTarget::Kind::bot, "b2", "t2"}}};
    EXPECT_FALSE(coordinator->canSubmit(reference, elsewhere));
    const ApprovalViewLease stale = lease;
    // Entering the same conversation again gives a new lease and makes the earlier one stale.
    lease = coordinator->enter(context);
    EXPECT_FALSE(coordinator->canSubmit(reference, stale));
    // A stale lease leaves the current one alone.
    coordinator->leave(stale);
    EXPECT_TRUE(coordinator->canSubmit(reference, lease));
    coordinator->setForeground(false);
    EXPECT_FALSE(coordinator->canSubmit(reference, lease));
    coordinator->setForeground(true);
    // The card changed since it was captured.
    state.messages["t1"].last() = permissionCard("c1", "r1", "Run rm?");
    // No `reconcile` is called here: `canSubmit` itself compares the captured reference with the
    // card now in the state.
    EXPECT_FALSE(coordinator->canSubmit(reference, lease));
    // Refused attempts leave no entry in the table.
    EXPECT_TRUE(coordinator->actions().isEmpty());
}

TEST_F(ApprovalActionCoordinatorTest, AnEditedCardHidesItsOldState)
{
    state.messages["t1"].last() = permissionCard("c1", "r1", "Caf\u00e9?");
    const ApprovalReference reference = referenceTo();
    ASSERT_TRUE(coordinator->submit(reference, ApprovalAction::allow(), lease));
    releaseOutcome(lastCall(), ApprovalOutcome::allowedOnce);
    ASSERT_TRUE(coordinator->actionState(reference));
    // Same text in another normal form is another card.
    state.messages["t1"].last() = permissionCard("c1", "r1", "Cafe\u0301?");
    const ApprovalReference edited = referenceTo();
    // Both are hidden, for opposite reasons: the old reference no longer fits the live card, and
    // the stored state does not fit the new reference.
    EXPECT_FALSE(coordinator->actionState(reference));
    EXPECT_FALSE(coordinator->actionState(edited));
    // The key holds session, thread and request but no signature, so the old state still sits
    // under it until the next submit replaces it.
    EXPECT_TRUE(coordinator->actions().contains(reference.key()));
    EXPECT_TRUE(coordinator->submit(edited, ApprovalAction::deny(), lease));
}

TEST_F(ApprovalActionCoordinatorTest, TheTalkBoardOnlyAllowsOrDeniesAToolCard)
{
    const ApprovalReference reference = referenceTo();
    EXPECT_FALSE(coordinator->submitFromHardware(reference, ApprovalAction::alwaysAllow()));
    EXPECT_FALSE(coordinator->submitFromHardware(reference, ApprovalAction::answer("Allow")));
    // No screen lease is needed.
    coordinator->leave(lease);
    ASSERT_TRUE(coordinator->submitFromHardware(reference, ApprovalAction::deny()));
    EXPECT_EQ(lastCall()->kind, HeldCall::Kind::hardware);
    releaseOutcome(lastCall(), ApprovalOutcome::rejected);
    EXPECT_EQ(stateOf(reference).message, QStringLiteral("Denied."));
    EXPECT_EQ(hardwareConfirmations, QList<ApprovalOutcome>{ApprovalOutcome::rejected});
    EXPECT_TRUE(confirmations.isEmpty());

    state.messages["t1"].append(questionCard("q1", "r2"));
    // Makes the question's branch the active one. Otherwise it would not be a live request and
    // `referenceTo` could not capture it.
    state.bots[0].activeLeafId = QStringLiteral("q1");
    EXPECT_FALSE(coordinator->submitFromHardware(referenceTo("q1"), ApprovalAction::allow()));

    SetUp();
    // This transport lacks the talk board's operation, so even an allow that fits the card is
    // refused.
    make(4, std::make_shared<ScreenOnlyTransport>());
    EXPECT_FALSE(coordinator->submitFromHardware(referenceTo(), ApprovalAction::allow()));
}

TEST_F(ApprovalActionCoordinatorTest, CapacityEvictsAFinishedStateButNeverARunningAnswer)
{
    // Two cards on sibling branches; each is answerable while its branch is the active one.
    for (int maximum : {0, 1}) {
        SCOPED_TRACE(maximum);
        state.bots[0].activeLeafId = QStringLiteral("c1");
        state.messages["t1"] = {message("p0", "user", "text", 1, {{"text", "go"}}),
                                permissionCard("c1", "r1"), questionCard("q1", "r2")};
        make(maximum);
        // Zero is raised to one, so both rows run with a single slot.
        EXPECT_EQ(coordinator->maximumContexts(), 1);
        const ApprovalReference first = referenceTo("c1");
        ASSERT_TRUE(coordinator->submit(first, ApprovalAction::allow(), lease));

        state.bots[0].activeLeafId = QStringLiteral("q1");
        const ApprovalReference second = referenceTo("q1");
        // The one slot is held by an answer still in flight, so the new request is refused and the
        // running one is kept.
        EXPECT_FALSE(coordinator->submit(second, ApprovalAction::answer("Red"), lease));

        state.bots[0].activeLeafId = QStringLiteral("c1");
        releaseOutcome(lastCall(), ApprovalOutcome::allowedOnce);
        ASSERT_EQ(stateOf(first).phase, ApprovalActionPhase::settled);

        state.bots[0].activeLeafId = QStringLiteral("q1");
        // The first state is settled now, so it makes room and the same submit goes through.
        ASSERT_TRUE(coordinator->submit(second, ApprovalAction::answer("Red"), lease));
        EXPECT_EQ(coordinator->actions().size(), 1);
        EXPECT_FALSE(coordinator->actions().contains(first.key()));
        releaseOutcome(lastCall(), ApprovalOutcome::answered);
    }
}

TEST_F(ApprovalActionCoordinatorTest, ForegroundChangesPublishOnlyWhenTheyChangeSomething)
{
    int resets = 0;
    QObject::connect(coordinator.get(), &ApprovalActionCoordinator::actionsReset, [&] { ++resets; });
    // `make` has already set the foreground, so repeating it must publish nothing.
    coordinator->setForeground(true);
    EXPECT_EQ(resets, 0);
    const ApprovalReference reference = referenceTo();
    ASSERT_TRUE(coordinator->submit(reference, ApprovalAction::allow(), lease));
    const int keyed = keyedNotices;
    coordinator->setForeground(false);
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(keyedNotices, keyed + 1); // the invalidated answer's own notice
    // Coming back restarts nothing.
    coordinator->setForeground(true);
    // The fence outlives the return to the foreground: the answer stays failed and closing until
    // its call ends.
    EXPECT_EQ(stateOf(reference).message, responseSentence + closing);
    releaseCancelled(lastCall());
}

TEST(ApprovalActionPhase, TextValues)
{
    for (const auto phase :
         {ApprovalActionPhase::pending, ApprovalActionPhase::failed, ApprovalActionPhase::settled})
        EXPECT_EQ(approvalActionPhaseFromString(toString(phase)), phase);
    // The text values are matched with regard to case, and an empty text is no phase.
    EXPECT_FALSE(approvalActionPhaseFromString(u"Settled"));
    EXPECT_FALSE(approvalActionPhaseFromString(u""));
}

} // namespace
