// The event pump of one paired computer: frames folded into the companion's state with keyed notices,
// the cursor carried into the next connection as "since", the retry pauses, and a 401 that ends it.
#include "CompanionTestServer.h"

#include "ZuzodozizOrir/CompanionClient/CompanionLinkSession.h"

using namespace ZuzodozizOrir;
using namespace CompanionTest;
using namespace std::chrono_literals;
using TestSupport::waitUntil;

namespace {

// Wraps the given events in a complete HTTP response. Content-Length is the exact size of the
// events and the connection closes after them, so each stream is finite: the session reads its
// frames, sees the stream end and goes on to its retry pause. The tests rely on this to get from
// one connection to the next.
QByteArray stream(const QByteArray &events)
{
    return "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nContent-Length: " +
           QByteArray::number(events.size()) + "\r\nConnection: close\r\n\r\n" + events;
}

// One frame whose seq, 8, is one above the 7 of the hello cursor it is sent after. The line ends
// stand in an ordinary literal because a raw string would send a backslash and an n; the blank
// line they make is what ends an event in the text/event-stream format.
const QByteArray message = R"(data: {"kind":"message","seq":8,"threadId":"t_1","message":)"
                           R"({"id":"m1","role":"user","kind":"text","at":1,"text":"hi"}})"
                           "\n\n";

} // namespace

TEST(CompanionLinkSession, RetryPauses)
{
    // The pause in seconds doubles with the attempt, counted from 0: attempt 4 gives 16. Attempt 5
    // would give 32 and is held at 30, as are the later ones.
    const int expected[] = {1, 2, 4, 8, 16, 30, 30, 30};
    for (int attempt = 0; attempt < 8; ++attempt)
        EXPECT_EQ(CompanionLinkSession::retryDelay(attempt).count(), expected[attempt]) << attempt;
}

TEST(CompanionLinkSession, FoldsFramesAndResumesWithTheCursor)
{
    Computer computer;
    int connections = 0;
    computer.route("/api/bots", json(200, R"({"bots":[],"groups":[]})"));
    // The first connection ends after a message; the second resumes.
    computer.route("/api/events", stream(R"(data: {"kind":"hello","cursor":"s1:7","resumed":true})"
                                         "\n\n" +
                                         message));
    CompanionLinkSession session(computer.client());
    QList<CompanionLinkNotice> notices;
    QObject::connect(&session, &CompanionLinkSession::changed,
                     [&](const CompanionLinkNotice &n) { notices << n; });
    // Counts ended connections rather than opened ones: the waiting phase comes once a stream is
    // over. When the count reaches 1, the frames of the first stream have been folded and the
    // checks below can read the state.
    QObject::connect(&session, &CompanionLinkSession::phaseChanged, [&](CompanionLinkSession::Phase phase) {
        if (phase == CompanionLinkSession::Phase::waiting)
            ++connections;
    });
    session.start();
    ASSERT_TRUE(waitUntil([&] { return connections >= 1; }, 10s));
    EXPECT_EQ(session.state().transcript("t_1").size(), 1);
    // The hello set the cursor to s1:7, and the message frame with seq 8 replaced the part after
    // the colon.
    EXPECT_EQ(session.state().cursor, "s1:8");
    // Exactly one notice is expected, so the hello frame, which moves the cursor, must not raise
    // one of its own.
    EXPECT_EQ(notices, (QList<CompanionLinkNotice>{{CompanionLinkNotice::Entity::thread, "t_1",
                                                    CompanionLinkNotice::Change::messages}}));
    // After the one-second pause the next connection carries the cursor.
    ASSERT_TRUE(
        waitUntil([&] { return computer.targets().count("/api/events?screens=off&since=s1%3A8") == 1; }, 5s));
    // start() was called without a cursor, so the first request has no "since". In the later
    // request the colon of s1:8 is percent-encoded as %3A.
    EXPECT_EQ(computer.targets().first(), "/api/events?screens=off");
    session.stop();
    EXPECT_EQ(session.phase(), CompanionLinkSession::Phase::stopped);
}

// Starts from a cursor the computer does not resume, then has the computer refuse the pairing
// while the session is reconnecting.
TEST(CompanionLinkSession, AFreshStreamReloadsTheFleetAndA401EndsIt)
{
    Computer computer;
    computer.route("/api/bots",
                   json(200,
                        R"({"bots":[{"id":"b1","name":"Ada","threadId":"t_1","title":"","description":"",)"
                        R"("notifications":true,"color":"blue","unread":false,"createdAt":1,)"
                        R"("modelSelection":{"instanceId":"i","model":"m"}}],"groups":[]})"));
    // Unlike the hello of the resuming test, this one has no "resumed" field. That makes the
    // stream a fresh one: what was folded before can't be continued, and the fleet has to be read
    // again from /api/bots.
    computer.route("/api/events", stream(R"(data: {"kind":"hello","cursor":"s2:1"})"
                                         "\n\n"));
    CompanionLinkSession session(computer.client());
    // A cursor handed to start() goes out with the very first request, as the target checked below
    // shows.
    session.start(QStringLiteral("old:5"));
    ASSERT_TRUE(waitUntil([&] { return computer.targets().contains("/api/bots?messages=50"); }, 5s));
    EXPECT_EQ(computer.targets().first(), "/api/events?screens=off&since=old%3A5");
    // Waited for separately because the target is listed as soon as the request arrives, while the
    // state fills later, when the reply has been read.
    ASSERT_TRUE(waitUntil([&] { return session.state().bots.size() == 1; }, 5s));

    // Swaps the route under a running session. Nothing has to be restarted: the stream above ends
    // by itself, and the next connection after the retry pause meets the 401.
    computer.route("/api/events", json(401, R"({"error":"This phone is not paired any more."})"));
    ASSERT_TRUE(waitUntil([&] { return session.phase() == CompanionLinkSession::Phase::notPaired; }, 10s));
    // The stream reader does not read a refused body: the status speaks.
    EXPECT_EQ(session.lastError(), "This phone is not paired with that computer.");
}

TEST(CompanionLinkSession, TheFleetReadOfAFreshStreamTellsWhatItChanged)
{
    // A message sent while the stream was fresh comes with the read, before any frame of it.
    using Notice = CompanionLinkNotice;
    Computer computer;
    computer.route("/api/bots",
                   json(200,
                        R"({"bots":[{"id":"b1","name":"Ada","threadId":"t_1","title":"","description":"",)"
                        R"("notifications":true,"color":"blue","unread":false,"createdAt":1,)"
                        R"("modelSelection":{"instanceId":"i","model":"m"},"hasMore":false,"messages":[)"
                        R"({"id":"m1","role":"user","kind":"text","at":1,"text":"Sent meanwhile"}]}],)"
                        R"("groups":[]})"));
    computer.route("/api/events", stream(R"(data: {"kind":"hello","cursor":"s3:1"})"
                                         "\n\n"));
    CompanionLinkSession session(computer.client());
    QList<Notice> notices;
    // What a view following the notices reads at each one.
    QStringList seen;
    // Reads the transcript inside the handler, not after the wait. This pins the order of work:
    // the state must already hold the new messages when the notice goes out, or a view that
    // reloads on a notice would show the old conversation.
    QObject::connect(&session, &CompanionLinkSession::changed, [&](const Notice &n) {
        notices << n;
        if (n.entity == Notice::Entity::thread)
            for (const Message &m : session.state().transcript(n.id))
                seen << m.text.value_or(QString());
    });
    session.start();
    ASSERT_TRUE(waitUntil([&] { return session.state().transcript("t_1").size() == 1; }, 5s));
    // The order counts as well as the content: the teammate's record is told before its
    // conversation, so a follower knows the bot before the thread that belongs to it.
    EXPECT_EQ(notices, (QList<Notice>{{Notice::Entity::bot, "b1", Notice::Change::record},
                                      {Notice::Entity::thread, "t_1", Notice::Change::messages}}));
    EXPECT_EQ(seen, QStringList{"Sent meanwhile"});

    // The next fresh stream finds the teammate gone: its removal and its emptied conversation are told.
    notices.clear();
    // The hello served on each connection still lacks "resumed", so the next reconnection reads
    // the fleet again and finds this empty list. The notices were cleared first, which leaves only
    // what that change tells.
    computer.route("/api/bots", json(200, R"({"bots":[],"groups":[]})"));
    ASSERT_TRUE(waitUntil([&] { return session.state().bots.isEmpty(); }, 10s));
    EXPECT_EQ(notices, (QList<Notice>{{Notice::Entity::bot, "b1", Notice::Change::removed},
                                      {Notice::Entity::thread, "t_1", Notice::Change::messages}}));
    session.stop();
}

// Follows the approvals and the composer through a pairing: absent at first, made by
// enableActions, and cut off from their old context once the computer answers 401.
TEST(CompanionLinkSession, ActionsBelongToThePairingUntilTheComputerRefusesIt)
{
    Computer computer;
    computer.route("/api/bots",
                   json(200,
                        R"({"bots":[{"id":"b1","name":"Ada","threadId":"t_1","title":"","description":"",)"
                        R"("notifications":true,"color":"blue","unread":false,"createdAt":1,)"
                        R"("modelSelection":{"instanceId":"i","model":"m"}}],"groups":[]})"));
    computer.route("/api/events", stream(R"(data: {"kind":"hello","cursor":"s2:1"})"
                                         "\n\n"));
    CompanionLinkSession session(computer.client());
    EXPECT_EQ(session.approvals(), nullptr);
    EXPECT_EQ(session.composer(), nullptr);
    // Until this call both accessors return null, so callers must check them. The 2 is the limit
    // that approvals() reports back as maximumContexts.
    session.enableActions(30s, 2, ComposerCoordinator::systemTimer());
    ASSERT_NE(session.approvals(), nullptr);
    ASSERT_NE(session.composer(), nullptr);
    EXPECT_EQ(session.approvals()->maximumContexts(), 2);
    // Kept before the start because the 401 replaces the session id; the checks at the end need
    // the old one for comparison.
    const QUuid pairing = session.sessionId();
    session.start();
    ASSERT_TRUE(waitUntil([&] { return session.state().bots.size() == 1; }, 5s));

    // The composer reads the session's own state: the teammate's conversation can be written to.
    const ComposerContext context{pairing, {ComposerTarget::Kind::bot, "b1", "t_1"}};
    // Editing takes both a context, which carries the pairing's id, and the lease that enter()
    // returned for it.
    const ComposerViewLease lease = session.composer()->enter(context);
    EXPECT_TRUE(session.composer()->canEdit(context, lease));

    computer.route("/api/events", json(401, R"({"error":"gone"})"));
    ASSERT_TRUE(waitUntil([&] { return session.phase() == CompanionLinkSession::Phase::notPaired; }, 10s));
    // The refusal gives the session a new id, which cuts off what was tied to the old pairing. The
    // old context fails with its lease, and putting the new id into the context does not revive
    // that lease either.
    EXPECT_NE(session.sessionId(), pairing);
    EXPECT_FALSE(session.composer()->canEdit(context, lease));
    EXPECT_FALSE(session.composer()->canEdit({session.sessionId(), context.target}, lease));
}
