// The call coordinator over a transport whose answers wait for the test: each state shown comes from a
// record that passed the checks, and answers overtaken by a bind, an end or another request are dropped.
#include "HeldCallTransport.h"

#include "ZuzodozizOrir/Calls/ForegroundCallCoordinator.h"
#include "ZuzodozizOrir/CompanionLink/APIError.h"
#include "ZuzodozizOrir/CompanionLink/CompanionIdentifiers.h"

#include <gtest/gtest.h>

using namespace ZuzodozizOrir;
using namespace HeldCalls;
using Phase = ForegroundCallCoordinator::Phase;

namespace {

// Each test places a call through the coordinator, picks the recorded request from the held
// transport, and answers it with a record or a failure. Records must carry the id the coordinator
// chose for the call, so the helpers read it back from the first request.
class ForegroundCallCoordinatorTest : public ::testing::Test {
public:
    // A fresh transport and coordinator, unbound and in the foreground.
    void renew()
    {
        // Tables run many rows in one fixture object. A new transport, counter and coordinator
        // keep a row's calls and held state out of the next; the session id stays the same.
        transport = std::make_shared<HeldTransport>();
        changes = 0;
        coordinator = std::make_unique<ForegroundCallCoordinator>([this] { ++changes; });
    }

    void bind() { coordinator->bind(session, transport); }

    // The record of the placed call with the given state and revision.
    ForegroundCallRecord record(ForegroundCallRecord::State state, qint64 revision,
                                std::optional<ForegroundCallTurn> turn = std::nullopt) const
    {
        // Needs a placed call: the id comes from the very first request of this transport. After a
        // second begin() it would still name the first call, so a test that goes on with another
        // call has to renew() first.
        const HeldPtr &placed = transport->calls.first();
        return ForegroundCallRecord{placed->arguments[2], "bot-1",        "thread-1", state, revision, 1.9e12,
                                    std::nullopt,         std::move(turn)};
    }

    void answer(const HeldPtr &held, ForegroundCallRecord value)
    {
        // The record has to be in place before the release, which lets the waiting coordinator
        // read it.
        held->record = std::move(value);
        release(held);
    }

    // Places a call and brings it to connected.
    void connect()
    {
        // Leaves the call at revision 2 with two requests sent. Tests that go on from here
        // therefore use revision 3 for the next newer record, and 2 for the one already held.
        bind();
        coordinator->begin("bot-1", "thread-1");
        answer(transport->calls.last(), record(ForegroundCallRecord::State::ringing, 1));
        coordinator->accept();
        answer(transport->calls.last(), record(ForegroundCallRecord::State::connected, 2));
        // A failed ASSERT leaves only this helper, not the test that called it, so the failures
        // that follow in the test are a consequence of this one.
        ASSERT_EQ(coordinator->phase(), Phase::connected);
    }

    // Fills in only what the checks look at: which request the turn answers, its state and, if
    // given, the reply.
    static ForegroundCallTurn turn(const QString &requestId, ForegroundCallTurn::State state,
                                   std::optional<QString> reply = std::nullopt)
    {
        return ForegroundCallTurn{requestId, state, std::nullopt, std::move(reply), std::nullopt};
    }

    QUuid session = QUuid::createUuid();
    std::shared_ptr<HeldTransport> transport = std::make_shared<HeldTransport>();
    int changes = 0;
    // Declared last, so the coordinator is destroyed before the counter that its callback changes.
    std::unique_ptr<ForegroundCallCoordinator> coordinator =
        std::make_unique<ForegroundCallCoordinator>([this] { ++changes; });
};

TEST_F(ForegroundCallCoordinatorTest, PlaceAcceptTalkReadBackAndEnd)
{
    bind();
    coordinator->begin("bot-1", "thread-1");
    ASSERT_EQ(transport->operations(), QStringList({"beginCall"}));
    const QStringList placed = transport->calls[0]->arguments;
    EXPECT_EQ(placed[0], "bot-1");
    EXPECT_EQ(placed[1], "thread-1");
    // The coordinator makes up the call id and the capability itself before anything is sent. That
    // is why it can still ask for this call when the placement's answer is unusable.
    EXPECT_TRUE(CompanionIdentifiers::validUuidText(placed[2]));
    EXPECT_EQ(placed[2], placed[2].toLower());
    EXPECT_TRUE(CompanionIdentifiers::validCapability(placed[3]));
    // Known from the request alone: no record has arrived yet.
    EXPECT_EQ(coordinator->phase(), Phase::starting);
    EXPECT_TRUE(coordinator->isBusy());

    answer(transport->calls[0], record(ForegroundCallRecord::State::ringing, 1));
    EXPECT_EQ(coordinator->phase(), Phase::ringing);
    EXPECT_FALSE(coordinator->calendarScope());

    coordinator->accept();
    // Bot, call id and capability are enough from here on; the conversation is named only when
    // placing the call.
    EXPECT_EQ(transport->calls[1]->arguments, QStringList({"bot-1", placed[2], placed[3]}));
    answer(transport->calls[1], record(ForegroundCallRecord::State::connected, 2));
    EXPECT_EQ(coordinator->phase(), Phase::connected);
    // The calendar gets the same call id and capability that placed the call, and only once it is
    // connected; while ringing there was no scope.
    EXPECT_EQ(coordinator->calendarScope(), (CallCalendarScope{"bot-1", "thread-1", placed[2], placed[3]}));

    // Only the trimmed word goes, one message at a time.
    coordinator->send("  plan my day \n");
    ASSERT_EQ(transport->calls.size(), 3);
    const QStringList message = transport->calls[2]->arguments;
    EXPECT_EQ(message[3], "plan my day");
    // Each message has a request id of its own, which stays pending until the answer shows the
    // turn it started.
    EXPECT_NE(message[2], placed[2]);
    EXPECT_EQ(coordinator->pendingRequestId(), message[2]);
    // The answer clears the pending id, but its turn is still working. These are two separate
    // reasons to refuse the next message, and here only the second is left.
    answer(transport->calls[2], record(ForegroundCallRecord::State::connected, 3,
                                       turn(message[2], ForegroundCallTurn::State::working)));
    EXPECT_FALSE(coordinator->pendingRequestId());
    coordinator->send("another"); // the teammate's turn is still open
    EXPECT_EQ(transport->calls.size(), 3);

    coordinator->poll();
    // The completed turn has to arrive under a higher revision; the same revision with other
    // content would make the call uncertain.
    answer(transport->calls[3],
           record(ForegroundCallRecord::State::connected, 4,
                  turn(message[2], ForegroundCallTurn::State::completed, "Here it is.")));
    EXPECT_EQ(coordinator->call()->turn->reply, QString("Here it is."));
    coordinator->send("thanks");
    EXPECT_EQ(transport->operations().last(), "sendCallMessage");
    // A failed turn is closed as well. Nothing is pending afterwards and the call itself stays
    // connected.
    answer(transport->calls[4],
           record(ForegroundCallRecord::State::connected, 5,
                  turn(transport->calls[4]->arguments[2], ForegroundCallTurn::State::failed)));

    // Phase and calendar scope change with the request, before the computer has answered.
    coordinator->end();
    EXPECT_EQ(coordinator->phase(), Phase::ending);
    EXPECT_TRUE(coordinator->hasRequestedEnd());
    EXPECT_FALSE(coordinator->calendarScope());
    // Index 5, because begin, accept, message, poll and second message took 0 to 4; the refused
    // "another" sent nothing.
    answer(transport->calls[5], record(ForegroundCallRecord::State::ended, 6));
    EXPECT_EQ(coordinator->phase(), Phase::ended);
    EXPECT_TRUE(coordinator->hasRequestedEnd());
    EXPECT_FALSE(coordinator->notice());

    // The call is gone: a new one may be placed.
    coordinator->begin("bot-1", "thread-1");
    EXPECT_EQ(transport->operations().last(), "beginCall");
    // The flag outlives the ended call and is cleared only when a new one is placed.
    EXPECT_FALSE(coordinator->hasRequestedEnd());
}

// Each row brings a fresh coordinator into a state where one condition is missing, then calls the
// operation. Nothing may be sent, no change reported, and the phase must stay.
TEST_F(ForegroundCallCoordinatorTest, OperationsWhoseConditionsFailDoNothing)
{
    using Test = ForegroundCallCoordinatorTest;
    const auto ringing = [](Test &t) {
        t.bind();
        t.coordinator->begin("bot-1", "thread-1");
        t.answer(t.transport->calls.last(), t.record(ForegroundCallRecord::State::ringing, 1));
    };
    // The message is left unanswered, so its request id is still pending when the row acts.
    const auto messagePending = [](Test &t) {
        t.connect();
        t.coordinator->send("first");
    };
    // The inner lambda holds its own copy of the state, because it runs long after this one has
    // returned.
    const auto openTurn = [](ForegroundCallTurn::State state) {
        return [state](Test &t) {
            t.connect();
            t.coordinator->poll();
            // The turn comes in through a poll, so no message of ours is pending and the refusal
            // can come only from the turn's state.
            t.answer(t.transport->calls.last(),
                     t.record(ForegroundCallRecord::State::connected, 3, Test::turn("earlier", state)));
        };
    };
    const struct {
        const char *name;
        std::function<void(Test &)> arrange;
        std::function<void(ForegroundCallCoordinator &)> act;
    } rows[] = {
        {"begin unbound", [](Test &) {}, [](auto &c) { c.begin("bot-1", "thread-1"); }},
        {"begin without transport", [](Test &t) { t.coordinator->bind(t.session, nullptr); },
         [](auto &c) { c.begin("bot-1", "thread-1"); }},
        {"begin in the background",
         [](Test &t) {
             t.bind();
             t.coordinator->setForegroundImmediately(false);
         },
         [](auto &c) { c.begin("bot-1", "thread-1"); }},
        {"begin while placed",
         [](Test &t) {
             t.bind();
             t.coordinator->begin("bot-1", "thread-1");
         },
         [](auto &c) { c.begin("bot-1", "thread-1"); }},
        {"accept while connected", [](Test &t) { t.connect(); }, [](auto &c) { c.accept(); }},
        {"accept while busy placing",
         [](Test &t) {
             t.bind();
             t.coordinator->begin("bot-1", "thread-1");
         },
         [](auto &c) { c.accept(); }},
        {"send only blanks", [](Test &t) { t.connect(); }, [](auto &c) { c.send(" \n\t "); }},
        {"send 8,001 units after trimming", [](Test &t) { t.connect(); },
         [](auto &c) { c.send(QStringLiteral(" ") + QString(8001, u'x') + QStringLiteral(" ")); }},
        {"send while ringing", ringing, [](auto &c) { c.send("hi"); }},
        {"send while a message is pending", messagePending, [](auto &c) { c.send("second"); }},
        {"send while the turn is starting", openTurn(ForegroundCallTurn::State::starting),
         [](auto &c) { c.send("next"); }},
        {"send while the turn is uncertain", openTurn(ForegroundCallTurn::State::uncertain),
         [](auto &c) { c.send("next"); }},
        {"poll unbound", [](Test &) {}, [](auto &c) { c.poll(); }},
        {"poll in the background",
         [](Test &t) {
             t.connect();
             t.coordinator->setForegroundImmediately(false);
         },
         [](auto &c) { c.poll(); }},
        {"end without a call", [](Test &t) { t.bind(); }, [](auto &c) { c.endImmediately(); }},
        {"dismiss without a 404", [](Test &t) { t.connect(); }, [](auto &c) { c.dismissUnknownCall(); }},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        renew();
        row.arrange(*this);
        // Taken after arranging, so the requests and reports that the preparation caused do not
        // count against the operation.
        const QStringList before = transport->operations();
        const int changesBefore = changes;
        const Phase phase = coordinator->phase();
        row.act(*coordinator);
        settle();
        EXPECT_EQ(transport->operations(), before);
        EXPECT_EQ(changes, changesBefore);
        EXPECT_EQ(coordinator->phase(), phase);
    }

    // A message of exactly 8,000 units goes.
    renew();
    connect();
    // The limit is inclusive and applies after trimming: the row above sends 8,001 units between
    // two blanks and is refused, while 8,000 go.
    coordinator->send(QString(8000, u'x'));
    EXPECT_EQ(transport->operations().last(), "sendCallMessage");
}

// Each row answers a poll of a connected call at revision 2. A record that is not about this call
// or has impossible values is refused; one that contradicts what is held counts as an unexpected
// change. In both cases the last good record stays.
TEST_F(ForegroundCallCoordinatorTest, RecordsThatCannotBeConfirmedMakeTheCallUncertain)
{
    using State = ForegroundCallRecord::State;
    using Test = ForegroundCallCoordinatorTest;
    const QString refused = ForegroundCallCoordinator::recordRefused;
    const QString changedUnexpectedly = ForegroundCallCoordinator::recordChanged;
    const struct {
        const char *name;
        std::function<ForegroundCallRecord(const Test &)> answer;
        Phase phase;
        std::optional<QString> notice;
        // With 2 the answer was not taken over; 3 shows that it replaced the record from
        // connect().
        qint64 heldRevision; // the record kept afterwards
    } rows[] = {
        {"another call id",
         [](const Test &t) {
             auto r = t.record(State::connected, 3);
             r.id = ForegroundCallCoordinator::newRequestId();
             return r;
         },
         Phase::uncertain, refused, 2},
        {"another teammate",
         [](const Test &t) {
             auto r = t.record(State::connected, 3);
             r.botId = "bot-2";
             return r;
         },
         Phase::uncertain, refused, 2},
        {"another conversation",
         [](const Test &t) {
             auto r = t.record(State::connected, 3);
             r.threadId = "thread-2";
             return r;
         },
         Phase::uncertain, refused, 2},
        {"negative revision", [](const Test &t) { return t.record(State::connected, -1); }, Phase::uncertain,
         refused, 2},
        {"expiry not finite",
         [](const Test &t) {
             auto r = t.record(State::connected, 3);
             // Infinity is greater than zero, so testing only for a positive expiry would let it
             // pass.
             r.expiresAt = std::numeric_limits<double>::infinity();
             return r;
         },
         Phase::uncertain, refused, 2},
        {"expiry zero",
         [](const Test &t) {
             auto r = t.record(State::connected, 3);
             r.expiresAt = 0;
             return r;
         },
         Phase::uncertain, refused, 2},
        {"reply of 16,001 units",
         [](const Test &t) {
             // One unit above the limit refuses the whole record, not just its reply; the next row
             // shows that 16,000 are still accepted.
             return t.record(State::connected, 3,
                             Test::turn("r", ForegroundCallTurn::State::completed, QString(16001, u'y')));
         },
         Phase::uncertain, refused, 2},
        {"reply of 16,000 units",
         [](const Test &t) {
             return t.record(State::connected, 3,
                             Test::turn("r", ForegroundCallTurn::State::completed, QString(16000, u'y')));
         },
         Phase::connected, std::nullopt, 3},
        {"older revision is dropped", [](const Test &t) { return t.record(State::ringing, 1); },
         Phase::connected, std::nullopt, 2},
        {"ringing after connected", [](const Test &t) { return t.record(State::ringing, 3); },
         Phase::uncertain, changedUnexpectedly, 2},
        {"same revision, other content",
         [](const Test &t) {
             // A revision stands for one content. Revision 2 is already held without a turn, so
             // the same number with a turn is a contradiction, whereas an identical record is
             // harmless. An older revision is dropped without a notice.
             return t.record(State::connected, 2, Test::turn("r", ForegroundCallTurn::State::working));
         },
         Phase::uncertain, changedUnexpectedly, 2},
        {"same record again", [](const Test &t) { return t.record(State::connected, 2); }, Phase::connected,
         std::nullopt, 2},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        renew();
        connect();
        coordinator->poll();
        answer(transport->calls.last(), row.answer(*this));
        EXPECT_EQ(coordinator->phase(), row.phase);
        EXPECT_EQ(coordinator->notice(), row.notice);
        EXPECT_FALSE(coordinator->isBusy());
        ASSERT_TRUE(coordinator->call());
        EXPECT_EQ(coordinator->call()->revision, row.heldRevision);
        // An uncertain call may not be dropped locally just because a record was refused; that
        // takes a 404.
        EXPECT_FALSE(coordinator->canDismissUnknown());
    }
}

TEST_F(ForegroundCallCoordinatorTest, AFailedPlacementKeepsTheCallUntilReadBackOrDismissed)
{
    // Placed with an answer naming another call: the identity stays, so reading back asks for ours.
    bind();
    coordinator->begin("bot-1", "thread-1");
    auto wrong = record(ForegroundCallRecord::State::ringing, 1);
    // Everything but the id fits the call just placed.
    wrong.id = ForegroundCallCoordinator::newRequestId();
    answer(transport->calls[0], wrong);
    EXPECT_EQ(coordinator->phase(), Phase::uncertain);
    EXPECT_EQ(coordinator->notice(), ForegroundCallCoordinator::recordRefused);
    coordinator->poll();
    EXPECT_EQ(coordinator->phase(), Phase::starting); // no record held yet
    // The read names the call by the id sent when placing it, not by the one in the refused
    // answer.
    EXPECT_EQ(transport->calls[1]->arguments[1], transport->calls[0]->arguments[2]);
    // A status of 500 does not say whether the call exists, so dismissing stays unavailable.
    failWith(transport->calls[1], APIError::status(500));
    EXPECT_EQ(coordinator->notice(), ForegroundCallCoordinator::statusNotConfirmed);
    EXPECT_FALSE(coordinator->canDismissUnknown());

    // The computer no longer knows the call: the user may drop it here, and nothing is sent.
    coordinator->poll();
    // The notice is the same as after the 500; only the 404 allows the call to be dismissed.
    failWith(transport->calls[2], APIError::status(404));
    EXPECT_EQ(coordinator->phase(), Phase::uncertain);
    EXPECT_EQ(coordinator->notice(), ForegroundCallCoordinator::statusNotConfirmed);
    EXPECT_TRUE(coordinator->canDismissUnknown());
    coordinator->dismissUnknownCall();
    EXPECT_EQ(coordinator->phase(), Phase::ended);
    EXPECT_EQ(coordinator->notice(), ForegroundCallCoordinator::dismissedLocally);
    EXPECT_FALSE(coordinator->canDismissUnknown());
    EXPECT_EQ(transport->calls.size(), 3);
    coordinator->begin("bot-1", "thread-1");
    // Dismissing has freed the coordinator, so the next call goes out as the fourth request.
    EXPECT_EQ(transport->calls.size(), 4);
}

TEST_F(ForegroundCallCoordinatorTest, AnUnconfirmedEndLeavesOnlyEndingAgain)
{
    connect();
    coordinator->end();
    // The end may or may not have reached the computer, so the call becomes uncertain, not ended.
    failWith(transport->calls.last(), APIError::transport("offline"));
    EXPECT_EQ(coordinator->phase(), Phase::uncertain);
    EXPECT_EQ(coordinator->notice(), ForegroundCallCoordinator::endNotConfirmed);
    const qsizetype sent = transport->calls.size();
    // An uncertain call can normally be read back, as the test above does. Once an end was
    // requested, neither reading nor talking is allowed, and only another end is sent.
    coordinator->poll();
    coordinator->send("more");
    settle();
    EXPECT_EQ(transport->calls.size(), sent);

    // An end answered with a call that is still connected is not believed either.
    coordinator->end();
    ASSERT_EQ(transport->calls.size(), sent + 1);
    // The connected record at revision 3 is refused and not kept. That is why the ended record
    // below can use revision 3 again without contradicting a held one.
    answer(transport->calls.last(), record(ForegroundCallRecord::State::connected, 3));
    EXPECT_EQ(coordinator->notice(), ForegroundCallCoordinator::recordRefused);

    coordinator->end();
    answer(transport->calls.last(), record(ForegroundCallRecord::State::ended, 3));
    EXPECT_EQ(coordinator->phase(), Phase::ended);
}

TEST_F(ForegroundCallCoordinatorTest, LeavingTheForegroundEndsTheCallAndDropsTheMessageAnswer)
{
    connect();
    coordinator->send("long job");
    // Kept because leaving the foreground sends an end, which then becomes the last call.
    const HeldPtr message = transport->calls.last();
    coordinator->setForegroundImmediately(false);
    EXPECT_EQ(coordinator->phase(), Phase::ending);
    ASSERT_EQ(transport->operations().last(), "endCall");
    const HeldPtr ending = transport->calls.last();

    // Ending twice shares the one attempt.
    coordinator->endImmediately();
    EXPECT_EQ(transport->operations().count("endCall"), 1);

    // Revision 3 is newer than the held 2 and the record fits the call, so without the end it
    // would be accepted. The held revision staying at 2 shows that it was dropped.
    answer(message, record(ForegroundCallRecord::State::connected, 3,
                           turn(message->arguments[2], ForegroundCallTurn::State::working)));
    EXPECT_EQ(coordinator->phase(), Phase::ending);
    EXPECT_EQ(coordinator->call()->revision, 2);

    bool waited = false;
    // A coroutine of its own, so the test can go on while it waits. Its data comes in as
    // parameters, not captures, because the temporary lambda is gone when the coroutine resumes.
    [](ForegroundCallCoordinator &c, bool &done) -> QCoro::Task<> {
        auto leaving = c.setForeground(false);
        co_await std::move(leaving);
        done = true;
    }(*coordinator, waited);
    // setForeground(false) joins the end already on its way and returns only after that is
    // answered, where setForegroundImmediately() did not wait.
    EXPECT_FALSE(waited);
    answer(ending, record(ForegroundCallRecord::State::ended, 4));
    EXPECT_TRUE(waited);
    EXPECT_EQ(coordinator->phase(), Phase::ended);
    EXPECT_FALSE(coordinator->pendingRequestId());

    // Back in front only the flag changes.
    coordinator->setForegroundImmediately(true);
    EXPECT_EQ(coordinator->phase(), Phase::ended);
}

TEST_F(ForegroundCallCoordinatorTest, BindingAgainEndsTheOldCallOnceAndResetsEverything)
{
    connect();
    const QStringList placed = transport->calls[0]->arguments;
    coordinator->send("hello");
    const HeldPtr message = transport->calls.last();
    // A separate transport proves that the old call is ended through the one it was placed on and
    // that the new one sees no request.
    auto other = std::make_shared<HeldTransport>();
    coordinator->bind(QUuid::createUuid(), other);
    ASSERT_EQ(transport->operations().last(), "endCall");
    EXPECT_EQ(transport->calls.last()->arguments, QStringList({"bot-1", placed[2], placed[3]}));
    EXPECT_TRUE(other->calls.isEmpty());
    EXPECT_EQ(coordinator->phase(), Phase::idle);
    EXPECT_FALSE(coordinator->call());
    EXPECT_FALSE(coordinator->pendingRequestId());
    EXPECT_FALSE(coordinator->notice());
    EXPECT_FALSE(coordinator->hasRequestedEnd());
    // The message belongs to the earlier binding, so its answer must not bring the old call back.
    answer(message, record(ForegroundCallRecord::State::connected, 3));
    EXPECT_FALSE(coordinator->call());

    // An end already on its way is not sent twice.
    renew();
    connect();
    coordinator->endImmediately();
    const qsizetype ends = transport->operations().count("endCall");
    // The same session and transport again, with the end still unanswered. Binding resets all the
    // same but must rely on the end that was already sent.
    coordinator->bind(session, transport);
    EXPECT_EQ(transport->operations().count("endCall"), ends);
}

TEST_F(ForegroundCallCoordinatorTest, CalendarScopeOnlyForAConnectedCallInFront)
{
    connect();
    EXPECT_TRUE(coordinator->calendarScope());
    // Leaving the foreground starts the end of the call, and the scope is gone before that is
    // answered.
    coordinator->setForegroundImmediately(false);
    EXPECT_FALSE(coordinator->calendarScope());

    renew();
    connect();
    coordinator->poll();
    // Connected was the last confirmed state, but after a failed read it is no longer certain,
    // which is enough to withdraw the scope.
    failWith(transport->calls.last(), APIError::status(503));
    EXPECT_EQ(coordinator->phase(), Phase::uncertain);
    EXPECT_FALSE(coordinator->calendarScope());
}

TEST_F(ForegroundCallCoordinatorTest, CapabilitiesAreFreshRandomHex)
{
    const QString first = ForegroundCallCoordinator::newCapability();
    EXPECT_TRUE(CompanionIdentifiers::validCapability(first));
    // Two capabilities made one after the other must differ, since each call has to get its own.
    EXPECT_NE(first, ForegroundCallCoordinator::newCapability());
}

} // namespace
