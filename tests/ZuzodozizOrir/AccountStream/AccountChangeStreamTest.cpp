// The account change stream's pure pieces: the back-off, how an error ends a connection, the cursor
// grammar and the connection state machine, walked through as tables of events.
#include "ZuzodozizOrir/AccountStream/AccountChangeStream.h"
#include "ZuzodozizOrir/Async/OperationErrors.h"
#include "ZuzodozizOrir/CompanionLink/APIError.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

using namespace ZuzodozizOrir;

namespace {

using Lifecycle = AccountChangeLifecycle;
using Phase = Lifecycle::Phase;
using Effect = Lifecycle::Effect;
using Effects = Lifecycle::Effects;
using End = AccountChangeStreamEnd;

// The delay doubles from one second with each attempt, stops at 30, and loses up to a quarter to
// the jitter. Attempt 3 with jitter 0.5 gives 8 less an eighth, 7; attempt 1000 with jitter 1
// gives 30 less a quarter, 22.5. Out-of-range input is clamped: attempt -3 counts as 0, jitter 7
// as 1 and jitter -2 as 0.
TEST(AccountChangeBackoff, DoublesUpToTheCapLessTheJitter)
{
    struct Case {
        int attempt;
        double jitter;
        double seconds;
    };
    const Case cases[] = {
        {-3, 0, 1},  {0, 0, 1},       {1, 0, 2},   {2, 0, 4}, {4, 0, 16}, {5, 0, 30},
        {16, 0, 30}, {1000, 1, 22.5}, {3, 0.5, 7}, {3, 7, 6}, {3, -2, 8}, {0, 1, 0.75},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.attempt) + " jitter " + std::to_string(c.jitter));
        EXPECT_DOUBLE_EQ(AccountChangeBackoff::delay(c.attempt, c.jitter), c.seconds);
    }
}

// Only four status codes have a meaning of their own: 401 and 403 end as unauthorized, 404 and 405
// as notSupported. The rest ends as failed, including a cancellation and a thrown value that is no
// std::exception, such as the int 42, so classify must catch more than that base class.
TEST(AccountChangeStreamEnd, ClassifiesOnlyStatusErrorsByCode)
{
    struct Case {
        std::exception_ptr error;
        End end;
    };
    const Case cases[] = {
        {std::make_exception_ptr(APIError::status(401)), End::unauthorized},
        {std::make_exception_ptr(APIError::status(403, QStringLiteral("no"))), End::unauthorized},
        {std::make_exception_ptr(APIError::status(404)), End::notSupported},
        {std::make_exception_ptr(APIError::status(405)), End::notSupported},
        {std::make_exception_ptr(APIError::status(402)), End::failed},
        {std::make_exception_ptr(APIError::status(500)), End::failed},
        {std::make_exception_ptr(APIError::transport(QStringLiteral("offline"))), End::failed},
        {std::make_exception_ptr(APIError::badURL()), End::failed},
        {std::make_exception_ptr(std::runtime_error("other")), End::failed},
        {std::make_exception_ptr(OperationCancelled()), End::failed},
        {std::make_exception_ptr(42), End::failed},
    };
    for (const Case &c : cases)
        EXPECT_EQ(AccountChangeStreamEnds::classify(c.error), c.end);
}

TEST(AccountChangeLifecycle, CursorGrammar)
{
    // A cursor is a stream name, one colon and a number.
    EXPECT_EQ(Lifecycle::parse("a:5"), (Lifecycle::Cursor{"a", 5}));
    // Leading zeros are accepted and lost: "007" is read as 7.
    EXPECT_EQ(Lifecycle::parse("Stream_1-x:007"), (Lifecycle::Cursor{"Stream_1-x", 7}));
    // The longest cursor accepted: 64 characters of name and 18 digits. Any 18-digit number fits
    // in 64 signed bits, while one of 19 digits may not.
    EXPECT_EQ(Lifecycle::parse(QString(64, u's') + ":" + QString(18, u'9')),
              (Lifecycle::Cursor{QString(64, u's'), 999999999999999999}));
    // Nineteen ones would still fit in 64 bits, so that case shows that the digits are counted,
    // not the value. Signs, spaces, a second colon, letters outside ASCII and digits of another
    // script are refused too.
    for (const QString &text :
         {QStringLiteral("a:b:1"), QStringLiteral(":1"), QStringLiteral("a:"), QStringLiteral("a"), QString(),
          QString(QString(65, u's') + ":1"), QString("a:" + QString(19, u'1')), QStringLiteral("a b:1"),
          QStringLiteral("a:+1"), QStringLiteral("a:-1"), QStringLiteral("a:1 "), QStringLiteral("é:1"),
          QStringLiteral("a:١")}) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_FALSE(Lifecycle::parse(text));
    }
}

// One event given to the lifecycle, with what it must emit and the phase it must leave.
struct Step {
    const char *what;
    // Called with the lifecycle by walk, so a table can list events that have not happened yet.
    std::function<Effects(Lifecycle &)> event;
    Effects effects;
    Phase phase;
};

// Feeds the steps to one lifecycle in order, so each row starts from the state the row before it
// left, and moving or removing a row changes what the later ones must expect. A mismatch does not
// stop the walk; the failures after the first may be mere consequences of it.
void walk(Lifecycle &lifecycle, const QList<Step> &steps)
{
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        EXPECT_EQ(step.event(lifecycle), step.effects);
        EXPECT_EQ(lifecycle.phase(), step.phase);
    }
}

// A report of the whole situation, not of a change: giving the same one twice must have no effect.
// A higher revision with the same flags stands for a new session and replaces an open connection.
auto conditions(bool signedIn, bool foreground, quint64 revision)
{
    return [=](Lifecycle &l) { return l.conditions(signedIn, foreground, revision); };
}
// The generation says which connection the event came from; one that does not match the current
// connection is ignored.
auto hello(int generation, QString cursor, bool resumed)
{
    return [=](Lifecycle &l) { return l.hello(generation, cursor, resumed); };
}
// A frame may come without a sequence number, and then it leaves the cursor alone. With botIndex
// set it asks for the index to be read.
auto frame(int generation, std::optional<qint64> seq, bool botIndex = false)
{
    return [=](Lifecycle &l) { return l.frame(generation, seq, botIndex); };
}
auto ended(int generation, End end)
{
    return [=](Lifecycle &l) { return l.ended(generation, end); };
}
// A retry timer may fire late, so it carries the generation it was set for. It starts a connection
// only if the lifecycle is still waiting on that generation.
auto retryFired(int generation)
{
    return [=](Lifecycle &l) { return l.retryFired(generation); };
}

const Effect readIndex = Effect::readIndex();
const Effect disconnect = Effect::disconnect();

// The cursor is followed through three connections. The first hello sets "a:5", the second hello
// and the frames 5 and 4 change nothing, and frame 6 moves it on, so the next connect asks for
// "a:6". A resumed hello replaces the cursor with "b:1" but needs no read of the index, unlike the
// fresh one. Each connect raises the generation by one, and the old connection is closed before
// its replacement is opened.
TEST(AccountChangeLifecycle, ConnectsWhileActiveAndKeepsTheCursor)
{
    Lifecycle lifecycle;
    walk(lifecycle,
         {
             {"signed in, background", conditions(true, false, 1), {}, Phase::idle()},
             {"foreground",
              conditions(true, true, 1),
              {readIndex, Effect::connect(1, std::nullopt)},
              Phase::connecting()},
             {"hello of another generation", hello(0, "a:1", false), {}, Phase::connecting()},
             {"fresh hello", hello(1, "a:5", false), {readIndex}, Phase::open()},
             {"second hello", hello(1, "a:9", false), {}, Phase::open()},
             {"same sequence number", frame(1, 5), {}, Phase::open()},
             {"older sequence number", frame(1, 4), {}, Phase::open()},
             {"next sequence number", frame(1, 6), {}, Phase::open()},
             {"bot index ping without seq", frame(1, std::nullopt, true), {readIndex}, Phase::open()},
             {"frame of an old generation", frame(0, 100, true), {}, Phase::open()},
             {"same report again", conditions(true, true, 1), {}, Phase::open()},
             {"background", conditions(true, false, 1), {disconnect}, Phase::idle()},
             {"back again",
              conditions(true, true, 1),
              {readIndex, Effect::connect(2, QStringLiteral("a:6"))},
              Phase::connecting()},
             {"resumed hello", hello(2, "b:1", true), {}, Phase::open()},
             {"new session",
              conditions(true, true, 2),
              {readIndex, disconnect, Effect::connect(3, QStringLiteral("b:1"))},
              Phase::connecting()},
             {"signed out", conditions(false, true, 2), {disconnect}, Phase::idle()},
         });
    // Signing out with the same revision closes the connection but keeps both the cursor and the
    // generation.
    EXPECT_EQ(lifecycle.cursor(), QStringLiteral("b:1"));
    EXPECT_EQ(lifecycle.generation(), 3);
}

// The attempt number grows with each end that had no hello before it: the retries carry 0, then 1.
// Starting a connection does not reset it; a hello does, so the retry after the third connection
// carries 0 again. A hello counts as one even if its cursor cannot be parsed.
TEST(AccountChangeLifecycle, RetriesWithGrowingAttemptsUntilAHello)
{
    Lifecycle lifecycle;
    walk(lifecycle,
         {
             {"active",
              conditions(true, true, 0),
              {readIndex, Effect::connect(1, std::nullopt)},
              Phase::connecting()},
             {"failed", ended(1, End::failed), {Effect::retry(1, 0)}, Phase::waiting()},
             {"ended again, already waiting", ended(1, End::failed), {}, Phase::waiting()},
             {"retry of an old generation", retryFired(0), {}, Phase::waiting()},
             {"retry", retryFired(1), {Effect::connect(2, std::nullopt)}, Phase::connecting()},
             {"closed", ended(2, End::closed), {Effect::retry(2, 1)}, Phase::waiting()},
             {"unchanged report while waiting", conditions(true, true, 0), {}, Phase::waiting()},
             {"retry", retryFired(2), {Effect::connect(3, std::nullopt)}, Phase::connecting()},
             {"hello with a bad cursor", hello(3, "not a cursor", true), {}, Phase::open()},
             {"seq without a cursor", frame(3, 8), {}, Phase::open()},
             {"closed after a hello", ended(3, End::closed), {Effect::retry(3, 0)}, Phase::waiting()},
         });
    // This is the number for the next retry, already one past the 0 that was just handed out.
    EXPECT_EQ(lifecycle.attempt(), 1);
    // The bad cursor was not stored, and frame 8 had no stream name to join its number to.
    EXPECT_FALSE(lifecycle.cursor());
}

// A stop schedules no retry. What ends it depends on the reason, so each of the three lifecycles
// below starts anew and tries other ways out.
TEST(AccountChangeLifecycle, StopsUntilTheRightConditionChanges)
{
    // After a refusal, going to the background and back reads the index but does not connect,
    // since the same session would be refused again. Only the new revision brings generation 2.
    Lifecycle refused;
    walk(refused,
         {
             {"active",
              conditions(true, true, 0),
              {readIndex, Effect::connect(1, std::nullopt)},
              Phase::connecting()},
             {"403", ended(1, End::unauthorized), {}, Phase::stopped(Lifecycle::Stop::unauthorized)},
             {"background", conditions(true, false, 0), {}, Phase::stopped(Lifecycle::Stop::unauthorized)},
             {"foreground: only a read",
              conditions(true, true, 0),
              {readIndex},
              Phase::stopped(Lifecycle::Stop::unauthorized)},
             {"new revision",
              conditions(true, true, 1),
              {readIndex, Effect::connect(2, std::nullopt)},
              Phase::connecting()},
         });

    // An unsupported stream is tried again when the app returns to the foreground, even with the
    // same revision, and it resumes from the cursor "s:1" of the first hello. A late retry or an
    // unchanged report does not restart it, although the retry carries the current generation.
    Lifecycle missing;
    walk(missing,
         {
             {"active",
              conditions(true, true, 0),
              {readIndex, Effect::connect(1, std::nullopt)},
              Phase::connecting()},
             {"hello", hello(1, "s:1", false), {readIndex}, Phase::open()},
             {"404", ended(1, End::notSupported), {}, Phase::stopped(Lifecycle::Stop::notSupported)},
             {"retry fired late", retryFired(1), {}, Phase::stopped(Lifecycle::Stop::notSupported)},
             {"same report", conditions(true, true, 0), {}, Phase::stopped(Lifecycle::Stop::notSupported)},
             {"background", conditions(true, false, 0), {}, Phase::stopped(Lifecycle::Stop::notSupported)},
             {"foreground again",
              conditions(true, true, 0),
              {readIndex, Effect::connect(2, QStringLiteral("s:1"))},
              Phase::connecting()},
         });

    // Signing out also clears a refusal, so signing in connects again even though the revision is
    // still 0. No disconnect is emitted at the sign-out, because the connection had already ended
    // with the 401.
    Lifecycle signedOut;
    walk(signedOut,
         {
             {"active",
              conditions(true, true, 0),
              {readIndex, Effect::connect(1, std::nullopt)},
              Phase::connecting()},
             {"401", ended(1, End::unauthorized), {}, Phase::stopped(Lifecycle::Stop::unauthorized)},
             {"signed out", conditions(false, true, 0), {}, Phase::idle()},
             {"signed in",
              conditions(true, true, 0),
              {readIndex, Effect::connect(2, std::nullopt)},
              Phase::connecting()},
         });
}

} // namespace
