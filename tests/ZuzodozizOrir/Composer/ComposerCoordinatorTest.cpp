// The composer's drafts and confirmed sends over a transport and a timer that hold until the test lets
// them go, so screen, session and connection changes land while a send is in flight.
#include "../Store/StoreFixtures.h"

#include "ZuzodozizOrir/Async/OperationErrors.h"
#include "ZuzodozizOrir/Async/WakeUp.h"
#include "ZuzodozizOrir/CompanionLink/APIError.h"
#include "ZuzodozizOrir/Composer/ComposerCoordinator.h"
#include "ZuzodozizOrir/Composer/ComposerSendError.h"
#include "ZuzodozizOrir/Store/CompanionState.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

using namespace ZuzodozizOrir;
using namespace StoreFixtures;

namespace {

using Outcome = std::function<ComposerAcknowledgment()>;

// One send that waits until the test releases it with an outcome.
struct HeldSend {
    QString text;
    ComposerTarget to;
    CancellationToken token; // the coordinator's cancellation of the send
    // A cancellation token serves as a one-shot signal here: cancelling it resumes the held send
    // and says nothing about the send being cancelled.
    CancellationToken gate;
    // Called when the send resumes. It either returns an acknowledgment or throws, so one field
    // covers both success and failure.
    Outcome outcome;
};

// Cancelling the coordinator's token does not end a send here. That gives the tests a span in
// which a send has been given up but has not yet finished.
class HeldTransport final : public ComposerTransport {
public:
    QCoro::Task<ComposerAcknowledgment> sendOrdinary(QString text, ComposerTarget to,
                                                     CancellationToken token) const override
    {
        // The record is shared between the suspended coroutine and the test, so either can go on
        // using it when the other has let go.
        auto held = std::make_shared<HeldSend>(HeldSend{text, to, token, {}, {}});
        calls.append(held);
        WakeUp wake;
        // Only the gate is registered. Registering the token as well would end the send at its
        // cancellation, and the late replies could no longer be tested.
        wake.onCancel(held->gate);
        co_await std::move(wake);
        co_return held->outcome();
    }
    // Mutable because sendOrdinary is const. Sends are kept in the order they started, so calls[1]
    // is the second one even if it ends first.
    mutable QList<std::shared_ptr<HeldSend>> calls;
};

// A send that ends the moment the coordinator cancels it, as the network client does by aborting its reply.
class AbortingTransport final : public ComposerTransport {
public:
    QCoro::Task<ComposerAcknowledgment> sendOrdinary(QString, ComposerTarget,
                                                     CancellationToken token) const override
    {
        // Counted before the wait, so a test can check that the send started while it is still
        // suspended.
        ++calls;
        WakeUp wake;
        wake.onCancel(token);
        co_await std::move(wake);
        // The token is the only thing that can wake this send, so a cancellation is its only way
        // to end.
        throw OperationCancelled();
    }
    mutable int calls = 0;
};

// Each time-out waits until the test fires it; a cancelled one throws, as the real sleep does.
struct HeldTimer {
    // One running time-out. The token belongs to the coordinator and the gate to the test.
    struct Pending {
        CancellationToken token;
        CancellationToken gate;
    };
    // Held through a shared pointer because the function from timer() keeps its own reference. The
    // fixture and the coordinator then see the same list, whichever of them goes first.
    std::shared_ptr<QList<std::shared_ptr<Pending>>> pending =
        std::make_shared<QList<std::shared_ptr<Pending>>>();

    ComposerCoordinator::Timer timer() const
    {
        // The duration is ignored, so the 30 seconds given to the coordinator never pass in real
        // time. The list is used only before the wait; afterwards the coroutine relies on its own
        // entry and token.
        return [list = pending](std::chrono::nanoseconds, CancellationToken token) -> QCoro::Task<> {
            auto entry = std::make_shared<Pending>(Pending{token, {}});
            list->append(entry);
            WakeUp wake;
            wake.onCancel(entry->gate);
            // Either signal may wake the wait: the gate when the test fires the time-out, the
            // token when the coordinator no longer needs it.
            wake.onCancel(token);
            co_await std::move(wake);
            // Tells the two wake-ups apart. With a cancelled token this throws; with only the gate
            // fired the function returns normally, which means that the time ran out.
            token.throwIfCancelled();
        };
    }
    // Entries are never removed, so this also reaches time-outs that have already ended.
    void fireAll() const
    {
        for (const auto &entry : *pending)
            entry->gate.cancel();
        // Runs whatever the wake-ups queued on the event loop, so the caller can check the result
        // straight away.
        QCoreApplication::processEvents();
    }
};

// Ends one held send and lets its consequences run before returning.
void release(const std::shared_ptr<HeldSend> &held, Outcome outcome)
{
    // The outcome must be in place before the gate opens, because the resumed send calls it and an
    // empty std::function would throw std::bad_function_call.
    held->outcome = std::move(outcome);
    held->gate.cancel();
    QCoreApplication::processEvents();
}

Outcome acknowledged(const QString &threadId)
{
    // The id is captured by value, as the outcome runs long after the caller's string may be gone.
    // Passing another thread's id makes an acknowledgment that does not belong to the send.
    return [threadId] { return ComposerAcknowledgment{threadId, QStringLiteral("m1"), false}; };
}

// A template keeps the concrete type of the error, so the throw reaches handlers for that very
// type. The copy in the lambda lets the same outcome be thrown more than once.
template <typename Error> Outcome failing(Error error)
{
    return [error]() -> ComposerAcknowledgment { throw error; };
}

class ComposerCoordinatorTest : public ::testing::Test {
public:
    void SetUp() override
    {
        state.bots = {bot("alpha", "ta"), bot("beta", "tb"), bot("gamma", "tc")};
        state.rooms = {room("lounge", "tr")};
        make(4);
    }

    // Replaces the coordinator but keeps the state, the transport and the timer. Sends recorded
    // under an earlier coordinator therefore stay in transport->calls.
    void make(int maximumContexts)
    {
        // The state is handed over as a function returning a reference, so a test can change the
        // field and have the coordinator see it without binding again.
        coordinator =
            std::make_unique<ComposerCoordinator>([this]() -> const CompanionState & { return state; },
                                                  maximumContexts, std::chrono::seconds(30), timer.timer());
        QObject::connect(coordinator.get(), &ComposerCoordinator::unauthorized,
                         [this] { ++unauthorizedCalls; });
        // Both steps are needed before a test can send: without a transport nothing can be typed,
        // and in the background a submission is refused.
        coordinator->bind(session, transport);
        coordinator->setForeground(true);
    }

    ComposerContext to(const char *id, const char *thread) const
    {
        return {session, {ComposerTarget::Kind::bot, id, thread}};
    }

    // Enters the conversation, types, sends; returns the lease.
    ComposerViewLease typeAndSend(const ComposerContext &context, const QString &text)
    {
        // The lease from enter is what edit and submit must present. Entering any conversation
        // later makes it stale, so tests that go on editing keep the returned one.
        const ComposerViewLease lease = coordinator->enter(context);
        coordinator->edit(text, context, lease);
        EXPECT_TRUE(coordinator->submit(context, lease).has_value());
        return lease;
    }

    ComposerDraft stored(const ComposerContext &context) const
    {
        // A context missing from the table reads as a default draft, so a test that cares about
        // presence asks drafts() itself.
        return coordinator->drafts().value(context);
    }

    CompanionState state;
    QUuid session = QUuid::createUuid();
    std::shared_ptr<HeldTransport> transport = std::make_shared<HeldTransport>();
    HeldTimer timer;
    // Declared after the state, the transport and the timer, so it is destroyed before them. Its
    // state function refers to this fixture and must not outlive the state.
    std::unique_ptr<ComposerCoordinator> coordinator;
    int unauthorizedCalls = 0;
    // The contexts copy the session while they are initialized, so they have to be declared after
    // it.
    const ComposerContext alpha = to("alpha", "ta");
    const ComposerContext beta = to("beta", "tb");
};

// The number in a draft counts changes to its text. A confirmed send clears the draft only if that
// number is still the one that was submitted.
TEST_F(ComposerCoordinatorTest, ConfirmedSendClearsOnlyAnUntouchedDraft)
{
    typeAndSend(alpha, "hello");
    ASSERT_EQ(transport->calls.size(), 1);
    EXPECT_EQ(transport->calls[0]->text, "hello");
    EXPECT_EQ(transport->calls[0]->to.threadId, "ta");
    // One edit gives 1, and true marks the send under way. The text stays visible until the
    // computer confirms it.
    EXPECT_EQ(stored(alpha), (ComposerDraft{"hello", 1, true, std::nullopt}));
    release(transport->calls[0], acknowledged("ta"));
    // Clearing is a change too, so the number goes from 1 to 2.
    EXPECT_EQ(stored(alpha), (ComposerDraft{"", 2, false, std::nullopt}));

    // Typing while the send is under way keeps the new text.
    const ComposerViewLease lease = coordinator->enter(beta);
    coordinator->edit("first", beta, lease);
    ASSERT_TRUE(coordinator->submit(beta, lease));
    coordinator->edit("second", beta, lease);
    release(transport->calls[1], acknowledged("tb"));
    // The number was 1 at submission and 2 after the second edit, so the acknowledgment ends the
    // send but leaves the text alone. A clearing would have made it 3.
    EXPECT_EQ(stored(beta), (ComposerDraft{"second", 2, false, std::nullopt}));
}

// A 403 passes its own sentence on to the user, with a full stop added only where end punctuation
// is lacking. A 500 hides its text behind the general recovery sentence, and a too-large error
// brings a complete sentence of its own.
TEST_F(ComposerCoordinatorTest, FailedSendsKeepTheDraftWithTheirSentence)
{
    const struct {
        const char *name;
        Outcome outcome;
        QString message;
        // Only the 401 row expects a report that the pairing was rejected.
        int unauthorized;
    } rows[] = {
        {"acknowledgment of another thread", acknowledged("tb"), ComposerCoordinator::recoveryMessage, 0},
        {"401", failing(APIError::status(401)), ComposerCoordinator::recoveryMessage, 1},
        {"403 without punctuation", failing(APIError::status(403, QStringLiteral("Only on the desktop"))),
         "Only on the desktop. Your draft is still here.", 0},
        {"403 ending in a question", failing(APIError::status(403, QStringLiteral("Really?"))),
         "Really? Your draft is still here.", 0},
        {"403 default text", failing(APIError::status(403)),
         "That can only be done on the computer itself. Your draft is still here.", 0},
        {"too large", failing(ComposerSendError(ComposerSendError::Kind::tooLarge)),
         ComposerSendError(ComposerSendError::Kind::tooLarge).description(), 0},
        {"500", failing(APIError::status(500, QStringLiteral("boom"))), ComposerCoordinator::recoveryMessage,
         0},
        {"cancelled", failing(OperationCancelled()), ComposerCoordinator::recoveryMessage, 0},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        unauthorizedCalls = 0;
        // Binding again gives each row a fresh draft, which is why the number after one edit is 1
        // in every row and no earlier sentence remains.
        coordinator->bind(session, transport);
        transport->calls.clear();
        typeAndSend(alpha, "keep me");
        ASSERT_EQ(transport->calls.size(), 1);
        release(transport->calls[0], row.outcome);
        // The send flag is down and the number unchanged: a failure releases the draft for another
        // try without counting as an edit.
        EXPECT_EQ(stored(alpha), (ComposerDraft{"keep me", 1, false, row.message}));
        EXPECT_EQ(unauthorizedCalls, row.unauthorized);
    }
}

// A fence is an event that makes the coordinator give up a send. The draft first shows the closing
// sentence with the send still marked, then the recovery sentence once the transport really ends.
TEST_F(ComposerCoordinatorTest, EveryFenceKeepsTheDraftUntilTheSendEnds)
{
    const struct {
        const char *name;
        std::function<void(ComposerCoordinatorTest &)> fence;
        // The reply that arrives after the fence. The 401 checks that even this one no longer
        // counts.
        Outcome late;
    } rows[] = {
        {"time-out", [](ComposerCoordinatorTest &t) { t.timer.fireAll(); }, acknowledged("ta")},
        {"background", [](ComposerCoordinatorTest &t) { t.coordinator->setForeground(false); },
         acknowledged("ta")},
        {"another conversation entered", [](ComposerCoordinatorTest &t) { t.coordinator->enter(t.beta); },
         acknowledged("ta")},
        {"connection changed", [](ComposerCoordinatorTest &t) { t.coordinator->connectionChanged(); },
         failing(APIError::status(401))},
        {"conversation deleted on the computer",
         [](ComposerCoordinatorTest &t) {
             // The state has to change before reconcile, which compares the drafts with the state
             // as it stands at that moment.
             t.state.bots.removeFirst();
             t.coordinator->reconcile();
         },
         acknowledged("ta")},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // The rows share one fixture, so everything a fence may have changed is put back before
        // the next one.
        state.bots = {bot("alpha", "ta"), bot("beta", "tb")};
        unauthorizedCalls = 0;
        coordinator->setForeground(true);
        coordinator->bind(session, transport);
        transport->calls.clear();
        typeAndSend(alpha, "draft");
        row.fence(*this);
        EXPECT_EQ(stored(alpha), (ComposerDraft{"draft", 1, true, ComposerCoordinator::closingMessage}));
        // Still registered: the same conversation cannot send again until the old send ends.
        const ComposerViewLease again = coordinator->enter(alpha);
        // Without this the background row would be refused for being in the background, and would
        // show nothing about the send that is still registered.
        coordinator->setForeground(true);
        EXPECT_FALSE(coordinator->canSend(alpha, again));
        // Ending the transport call is what finally takes the send flag down; the fence alone does
        // not.
        release(transport->calls[0], row.late);
        // A late success is not a confirmation, a late 401 is not a rejected pairing.
        EXPECT_EQ(stored(alpha), (ComposerDraft{"draft", 1, false, ComposerCoordinator::recoveryMessage}));
        EXPECT_EQ(unauthorizedCalls, 0);
        EXPECT_TRUE(transport->calls[0]->token.isCancelled());
    }
}

TEST_F(ComposerCoordinatorTest, ASendThatEndsAtItsFenceLeavesTheDraftIdleWithoutTheClosingSentence)
{
    // The conversation goes while the send is out, and the send stops at once: nothing is still closing.
    auto aborting = std::make_shared<AbortingTransport>();
    // Binding with the aborting transport replaces the held one from the fixture for this test
    // only.
    coordinator->bind(session, aborting);
    typeAndSend(alpha, "draft");
    ASSERT_EQ(aborting->calls, 1);
    state.bots.removeFirst();
    // Cancels the send, which wakes and throws. The event loop is not run afterwards, so the send
    // must have ended by the time this returns, and the closing sentence must not be written over
    // the recovery sentence.
    coordinator->reconcile();
    EXPECT_EQ(stored(alpha), (ComposerDraft{"draft", 1, false, ComposerCoordinator::recoveryMessage}));
}

// The old send and the new draft have the same target and differ only in session, so a reply
// matched by target alone would disturb the new text.
TEST_F(ComposerCoordinatorTest, ANewSessionEmptiesTheTableAndIgnoresLateReplies)
{
    typeAndSend(alpha, "old");
    int resets = 0;
    QObject::connect(coordinator.get(), &ComposerCoordinator::draftsReset, [&] { ++resets; });
    const QUuid next = QUuid::createUuid();
    // Another session id discards the drafts at once, although the old send is still held by the
    // transport.
    coordinator->bind(next, transport);
    EXPECT_EQ(resets, 1);
    EXPECT_TRUE(coordinator->drafts().isEmpty());
    const ComposerContext fresh{next, alpha.target};
    const ComposerViewLease lease = coordinator->enter(fresh);
    coordinator->edit("new", fresh, lease);
    release(transport->calls[0], acknowledged("ta"));
    EXPECT_EQ(coordinator->drafts().size(), 1);
    EXPECT_EQ(stored(fresh), (ComposerDraft{"new", 1, false, std::nullopt}));
    // A context of another session reads as a default draft.
    EXPECT_EQ(coordinator->draft(alpha), ComposerDraft{});
}

// The refusals cover the text, the lease, the foreground, the id rule and the session in turn.
// Nothing may reach the transport.
TEST_F(ComposerCoordinatorTest, RefusedSubmissionsChangeNothing)
{
    const ComposerViewLease lease = coordinator->enter(alpha);
    // A no-break space counts as blank, in line with the trimming rule. The edit itself is
    // accepted and is the first of the two counted below.
    coordinator->edit("  \n\u00a0", alpha, lease);
    EXPECT_FALSE(coordinator->submit(alpha, lease)); // only blanks
    coordinator->edit("text", alpha, lease);
    EXPECT_FALSE(coordinator->submit(alpha, std::nullopt));
    EXPECT_FALSE(coordinator->submit(beta, lease)); // a lease of another conversation
    const ComposerViewLease stale = lease;
    const ComposerViewLease current = coordinator->enter(alpha);
    // Entering the same conversation again issues a new lease, so the earlier one is refused
    // although its target is right.
    EXPECT_FALSE(coordinator->submit(alpha, stale));
    coordinator->setForeground(false);
    EXPECT_FALSE(coordinator->submit(alpha, current));
    coordinator->setForeground(true);
    // The slash breaks the id rule, so this target cannot be edited even with a lease just issued
    // for it.
    const ComposerContext invalid = to("al/pha", "ta");
    EXPECT_FALSE(coordinator->canEdit(invalid, coordinator->enter(invalid)));
    const ComposerContext foreign{QUuid::createUuid(), alpha.target};
    EXPECT_FALSE(coordinator->canEdit(foreign, coordinator->enter(foreign)));
    EXPECT_TRUE(transport->calls.isEmpty());
    // The number is 2 for the two accepted edits, and none of the refused calls added to it.
    EXPECT_EQ(stored(alpha), (ComposerDraft{"text", 2, false, std::nullopt}));

    // Without a transport nothing can be typed or sent.
    coordinator->bind(session, nullptr);
    const ComposerViewLease bare = coordinator->enter(alpha);
    coordinator->edit("x", alpha, bare);
    // Two things hold here: binding emptied the table, and the edit was refused for want of a
    // transport.
    EXPECT_TRUE(coordinator->drafts().isEmpty());
}

// A draft gives up its slot only when it has no text and no send under way, so a full table
// refuses a new conversation rather than lose what was typed.
TEST_F(ComposerCoordinatorTest, CapacityEvictsOnlyEmptyIdleDrafts)
{
    make(2);
    const ComposerContext gamma = to("gamma", "tc");
    const ComposerContext lounge{session, {ComposerTarget::Kind::room, "lounge", "tr"}};
    for (const ComposerContext &context : {alpha, beta})
        coordinator->edit("x", context, coordinator->enter(context));
    ComposerViewLease lease = coordinator->enter(gamma);
    EXPECT_EQ(coordinator->draft(gamma).message, ComposerCoordinator::capacityMessage);
    EXPECT_FALSE(coordinator->canEdit(gamma, lease));
    // With its text gone and nothing being sent, beta becomes the one draft that may be evicted.
    coordinator->edit("", beta, coordinator->enter(beta));
    // Entering beta replaced gamma's lease, so gamma has to be entered again, and this time a slot
    // can be freed.
    lease = coordinator->enter(gamma);
    EXPECT_TRUE(coordinator->canEdit(gamma, lease));
    coordinator->edit("g", gamma, lease);
    EXPECT_FALSE(coordinator->drafts().contains(beta));
    EXPECT_EQ(coordinator->drafts().size(), 2);

    // Two sends in flight fill the table: a third conversation is told the others are still closing.
    coordinator->submit(gamma, lease);
    const ComposerViewLease alphaLease = coordinator->enter(alpha); // gives up gamma's send
    ASSERT_TRUE(coordinator->submit(alpha, alphaLease));
    // Asked before the room is entered: the sentence is worked out for a context that has never
    // had a draft.
    EXPECT_EQ(coordinator->draft(lounge).message, ComposerCoordinator::capacityMessage);
    // Index 1 is alpha's send, as gamma's came first. Its confirmation empties alpha's draft,
    // which can then make room, while gamma's send stays held.
    release(transport->calls[1], acknowledged("ta"));
    coordinator->enter(lounge);
    EXPECT_EQ(coordinator->draft(lounge).message, std::nullopt);

    // Any maximum below one behaves as one.
    for (int maximum : {0, -3}) {
        // The raw maximum is passed in, so 0 and -3 test the coordinator's own lower bound. With
        // one slot taken by alpha's text, beta must be refused.
        make(maximum);
        EXPECT_EQ(coordinator->maximumContexts(), 1);
        coordinator->edit("x", alpha, coordinator->enter(alpha));
        EXPECT_FALSE(coordinator->canEdit(beta, coordinator->enter(beta)));
    }
}

// The limit also covers sends that outlive their session. Binding anew empties the drafts, but
// does not free the slot of a send that has not ended.
TEST_F(ComposerCoordinatorTest, BusyWhileTooManySendsAreClosing)
{
    make(1);
    typeAndSend(alpha, "a");
    // The old session's send stays registered until it ends and holds the only slot.
    const QUuid next = QUuid::createUuid();
    coordinator->bind(next, transport);
    const ComposerContext fresh{next, beta.target};
    const ComposerViewLease lease = coordinator->enter(fresh);
    EXPECT_EQ(coordinator->draft(fresh).message, ComposerCoordinator::busyMessage);
    coordinator->edit("b", fresh, lease);
    // Typing stays possible while busy; only sending is refused.
    EXPECT_EQ(coordinator->draft(fresh), (ComposerDraft{"b", 1, false, ComposerCoordinator::busyMessage}));
    EXPECT_FALSE(coordinator->submit(fresh, lease));
    release(transport->calls[0], acknowledged("ta"));
    // The busy sentence goes when the old send ends, without another enter or edit, and the same
    // lease can submit right after.
    EXPECT_EQ(coordinator->draft(fresh), (ComposerDraft{"b", 1, false, std::nullopt}));
    EXPECT_TRUE(coordinator->submit(fresh, lease));
}

// Both the send and its time-out are still suspended when the coordinator goes, so their later
// wake-ups must not touch it.
TEST_F(ComposerCoordinatorTest, ReleasedCoordinatorEndsItsSendsQuietly)
{
    typeAndSend(alpha, "bye");
    // The copied pointer gives the test its own hold on the record after the coordinator is gone.
    auto held = transport->calls[0];
    coordinator.reset();
    EXPECT_TRUE(held->token.isCancelled());
    // Resumes the send after its owner has been destroyed, and the next line does the same for the
    // time-out. Getting through both is the real test.
    release(held, acknowledged("ta"));
    timer.fireAll();
    EXPECT_EQ(held->outcome().threadId, "ta");
}

} // namespace
