/*
 * Runs a live session against fake transports and checks what its connection, stream, sends,
 * approvals, management calls and account index leave in its tables and in one window. A test
 * queues replies, or closes a gate, on a fake before the call that uses them, then connects,
 * pushes frames and lets the Qt event loop turn until the effect shows. The session takes a roster
 * first and opens a stream after it, so an open stream serves as the sign that the roster has
 * arrived. Gates hold a reply back while the test disconnects, reconnects or edits a draft, which
 * is how late answers and overlapping work are set up. Waits for reconnection go through a sleeper
 * fired by hand, so the back-off costs no real time.
 */
#include "TarselMacCore/Approvals/ApprovalRevision.h"
#include "TarselMacCore/LiveSession/FakeSessionTransport.h"

#include "TarselMacCore/LiveSession/LiveSessionModel.h"
#include "TarselMacCore/LiveSession/SessionTurns.h"
#include "TarselMacCore/Messages/RoomMessageSendError.h"
#include "TarselMacCore/Rooms/RoomDraft.h"
#include "TarselMacCore/Roster/AccountRosterConsentStore.h"
#include "TarselMacCore/Roster/InMemoryRosterConsentStorage.h"
#include "TarselMacCore/Session/SessionRoot.h"
#include "TarselMacCore/Shell/LiveWindowState.h"
#include "TarselMacCore/TeammateSettings/BotSettingsDraft.h"
#include "TarselMacCore/Transport/TarselTransportError.h"
#include "ZuzodozizOrir/Async/TransferError.h"
#include "ZuzodozizOrir/Composer/ComposerSendError.h"
#include "ZuzodozizOrir/Store/StoreFixtures.h"
#include "support/TaskRunner.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using namespace TarselMacCore;
using namespace LiveSessionFakes;
using nlohmann::json;
using StoreFixtures::bot;
using StoreFixtures::message;
using StoreFixtures::messageJson;
using StoreFixtures::room;
using ZuzodozizOrir::Fleet;
using ZuzodozizOrir::Message;
using Kind = ConnectionState::Kind;

// Builds ids from the prefix and the index with a rising fourth argument: `page("m", 3)` gives m0,
// m1 and m2 with 1000, 1001 and 1002. Tests rely on these ids; one approval test uses m3 because
// this page puts it in t1.
QList<Message> page(const char *prefix, int count)
{
    // A `count` of 0 skips the loop and gives an empty list, which a roster treats as a page that
    // empties its thread, not as a missing page.
    QList<Message> messages;
    for (int i = 0; i < count; ++i)
        messages.append(
            message(QStringLiteral("%1%2").arg(prefix).arg(i).toUtf8().constData(), "bot", "text", 1000 + i));
    return messages;
}

// The sizes differ so that an assertion can tell the threads apart: t1 holds 50 messages, t2 holds
// 3 and the room thread tg holds 2. Changing them breaks the size checks in several tests, and the
// first teammate must stay b1 because t1 is expected to be selected on connecting.
Fleet fleetWithMessages()
{
    auto b1 = bot("b1", "t1");
    b1.messages = page("m", 50);
    auto b2 = bot("b2", "t2");
    b2.messages = page("n", 3);
    auto g1 = room("g1", "tg");
    g1.messages = page("g", 2);
    return Fleet{{b1, b2}, {g1}};
}

// The default origin is on the local machine, which lets the attachment test expect a file to be
// attached by its path. The user id u1 is the key under which the consent test later looks up the
// stored answer.
ZerezuvAccount account(const char *origin = "http://127.0.0.1:3000")
{
    return ZerezuvAccount{origin, "better-auth.session_token", "secret", QStringLiteral("u1")};
}

json ping(const char *scope, const char *id)
{
    // The base object carries the fields common to the pings used here; the scope decides what the
    // session reads again.
    json value = {{"schemaVersion", "0.1"},
                  {"type", "change-ping"},
                  {"scope", scope},
                  {"fromDeviceId", "phone"},
                  {"at", "2026-01-02T03:04:05Z"}};
    // A null `id` leaves the key out altogether instead of writing a JSON null, which is the form
    // the account-wide "bot-index" ping takes in these tests.
    if (id)
        value["id"] = id;
    return value;
}

// One session over a fake transport; every connect gets a fresh fake, kept in `transports`.
struct Harness {
    // Members are destroyed in reverse order, so the window goes before the session it points to,
    // and the session goes before the sleeper and the transports. Keep `session` and `window` last
    // when adding members.
    ManualSleeper sleeper;
    // Shared with the session's collaborators and kept over reconnects, so a consent answer given
    // on one connection is found by the next one, and a test can read the storage directly.
    std::shared_ptr<InMemoryRosterConsentStorage> consent = std::make_shared<InMemoryRosterConsentStorage>();
    std::vector<std::shared_ptr<FakeSessionTransport>> transports;
    // Fakes prepared by a test, taken from the front, one for each accepted connect. When the
    // queue is empty a plain fake is made, so a test needs to queue one only if its replies or
    // gates must be in place before the session starts.
    std::deque<std::shared_ptr<FakeSessionTransport>> nextTransports;
    // Counts the calls of the hook that the session runs before its contents are changed from
    // outside. A test that installs a hook of its own has to raise this itself.
    int externalChanges = 0;
    std::unique_ptr<LiveSessionModel> session;
    // One main window on the session: what it selects and what its composers hold.
    std::unique_ptr<LiveWindowState> window;

    // The factory and the hook capture `this`, so a harness has to stay at the address where it
    // was constructed.
    Harness()
    {
        LiveSessionModel::Collaborators collaborators;
        // Runs once for a connect. The throw comes before anything is recorded, so a refused
        // origin leaves `transports` empty and any prepared fake still in its queue.
        collaborators.makeTransport = [this](const ZerezuvAccount &account) -> SessionContracts {
            if (account.origin.startsWith(u"ftp"))
                throw TarselTransportError::badOrigin();
            std::shared_ptr<FakeSessionTransport> transport;
            if (!nextTransports.empty()) {
                transport = nextTransports.front();
                nextTransports.pop_front();
            } else {
                // Created on demand, with no roster reply queued by the test.
                transport = std::make_shared<FakeSessionTransport>();
            }
            // Kept for the harness's lifetime, so that the streams and call lists of an ended
            // connection can still be examined after a disconnect or a reconnect.
            transports.push_back(transport);
            return transport->contracts();
        };
        // Replaces real waiting: the session's reconnect delay is recorded in `waits` and ends
        // when the test fires it or the session gives it up.
        collaborators.sleep = sleeper.sleeper();
        collaborators.rosterConsentStorage = consent;
        // A fixed UTC time, so the stamps on index writes and deletes can be compared as exact
        // strings.
        collaborators.rosterClock = [] { return QDateTime(QDate(2026, 12, 14), QTime(1, 2, 3), Qt::UTC); };
        session = std::make_unique<LiveSessionModel>(std::move(collaborators));
        session->setOnSessionWillChangeExternally([this] { ++externalChanges; });
        // The window takes a plain pointer to the session and does not own it, which is why it is
        // created after the session.
        window = std::make_unique<LiveWindowState>(session.get());
    }

    // The composer of the conversation the window shows.
    QString shown() const { return window->selectedThreadId().value_or(QString()); }
    // With nothing selected, `shown()` is an empty id, and the composer helpers then ask the
    // window about that empty id.
    QString draft() const { return window->draft(shown()); }
    void setDraft(const QString &text) { window->setDraft(shown(), text); }
    // Returns the task unfinished, so a test can hold a send at a gate, look at the composer and
    // the pending entries, and finish the task afterwards.
    QCoro::Task<SendOutcome> sendDraft() { return window->send(shown()); }
    QList<ComposerAttachment> attachments() const { return window->attachments(shown()); }
    std::optional<QString> attachmentNotice() const { return window->attachmentNotice(shown()); }

    // The newest connection's fake. It must not be called before a connect has been accepted,
    // since `back()` on an empty vector is undefined. The reference is to the shared object and
    // not to the vector's slot, so it stays valid when a later connect appends another fake.
    FakeSessionTransport &transport() { return *transports.back(); }
    // The newest stream of the newest connection. After a drop it names the old stream until the
    // session has opened its next one, so tests wait for the stream count to grow before using it
    // again.
    FakeSessionTransport::Stream &stream() { return *transport().streams.back(); }

    // Connects with a roster that carries `fleet` and waits until live with its stream open.
    void
    connectLive(Fleet fleet = fleetWithMessages(),
                std::shared_ptr<FakeSessionTransport> transport = std::make_shared<FakeSessionTransport>())
    {
        // Queued before the connect, because the session asks for the roster as part of
        // connecting.
        transport->rosterReplies.push_back(std::move(fleet));
        // Appended behind fakes that are still queued, so a test that prepares one for an earlier
        // connect must let that connect take it first.
        nextTransports.push_back(transport);
        session->connect(account());
        // A roster that fails opens no stream, so a stream shows that the roster was accepted. A
        // failed `ASSERT_TRUE` returns from this helper alone; the calling test goes on.
        ASSERT_TRUE(TestSupport::waitUntil([&] { return !transport->streams.empty(); }));
    }
    void applyFrames(std::initializer_list<json> frames)
    {
        // The fake only queues the frames here. The session handles them when the event loop
        // turns, so the effects must not be checked before `processEvents`.
        for (const json &frame : frames)
            stream().frame(frame);
        // One turn is enough for effects on the fleet and the transcripts. A frame that starts a
        // request, such as a roster reload, may need `waitUntil` on top.
        QCoreApplication::processEvents();
    }
};

// With teammates and rooms both present, the first teammate's thread is chosen; rooms come into
// play only when there are no teammates, and an empty roster selects nothing.
TEST(LiveSessionConnect, connectingThenLiveWithTranscriptsAndTheFirstTeammateSelected)
{
    Harness h;
    QList<ConnectionState> states;
    QObject::connect(h.session.get(), &LiveSessionModel::changed, [&](LiveSessionModel::Changes changes) {
        if (changes & LiveSessionModel::StateChanged)
            states.append(h.session->state());
    });
    h.connectLive();

    // Comparing the whole list checks two things at once: one roster request was made, and it
    // asked for 50 messages.
    EXPECT_EQ(h.transport().rosterRequests, QList<int>{50});
    EXPECT_EQ(h.session->state(), ConnectionState::live());
    EXPECT_EQ(h.session->transcript(u"t1"_qs).size(), 50);
    EXPECT_EQ(h.session->transcript(u"tg"_qs).size(), 2);
    EXPECT_EQ(h.window->selectedThreadId(), u"t1"_qs);
    EXPECT_FALSE(h.stream().lastEventId.has_value()) << "the first stream of a connection has no resume id";
    // The account's index is read beside the connect, not as a part of it, so one more turn is
    // given before its count is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(h.transport().accountRosterReads, 1);
    EXPECT_EQ(h.transport().statusReads, 0) << "a resumed stream missed nothing";

    // Only rooms: the first room's thread. A selection that exists is never changed by a roster.
    Harness rooms;
    rooms.connectLive(Fleet{{}, {room("g1", "tg"), room("g2", "th")}});
    EXPECT_EQ(rooms.window->selectedThreadId(), u"tg"_qs);
    rooms.window->setSelectedThreadId(u"th"_qs);
    // The new roster lists g1 but not g2, so the selected thread th belongs to nothing in it. The
    // selection still stays, because a roster chooses a thread only for a window that has none.
    rooms.session->applyRoster(fleetWithMessages());
    EXPECT_EQ(rooms.window->selectedThreadId(), u"th"_qs);

    Harness empty;
    empty.connectLive(Fleet{});
    EXPECT_FALSE(empty.window->selectedThreadId().has_value());
}

// A 401 has a fixed sentence even when the server sent its own words, here "Nope". Other server
// errors use the server's words if there are any, as with 503, and otherwise name the status code,
// as with 500. An exception that is no transport error is reported as an unreachable server.
TEST(LiveSessionConnect, failureSentences)
{
    // `exception_ptr` lets errors of different types share one table; the fake keeps it as the
    // roster's reply.
    struct Case {
        std::exception_ptr error;
        QString sentence;
    };
    const std::vector<Case> cases = {
        {std::make_exception_ptr(TarselTransportError::server(401, u"Nope"_qs)),
         u"Session expired — sign in again."_qs},
        {std::make_exception_ptr(TarselTransportError::server(500)),
         u"The server answered with an error (500)."_qs},
        {std::make_exception_ptr(TarselTransportError::server(503, u"Down for maintenance."_qs)),
         u"Down for maintenance."_qs},
        {std::make_exception_ptr(TarselTransportError::signInFailed(400)), u"Sign-in failed."_qs},
        {std::make_exception_ptr(TarselTransportError::badOrigin()), u"That address doesn't look right."_qs},
        {std::make_exception_ptr(TarselTransportError::redirectRefused()),
         u"The server redirected sign-in — refusing."_qs},
        {std::make_exception_ptr(TarselTransportError::noSession()),
         u"Sign-in returned no session. Nothing was saved."_qs},
        {std::make_exception_ptr(TarselTransportError::unreadable()),
         u"The server sent something this app couldn't read."_qs},
        {std::make_exception_ptr(std::runtime_error("offline")), u"Could not reach the server."_qs},
    };
    for (const Case &c : cases) {
        Harness h;
        auto transport = std::make_shared<FakeSessionTransport>();
        // Stands in the roster queue in place of a fleet, so the connect fails at its first
        // request.
        transport->rosterReplies.push_back(c.error);
        h.nextTransports.push_back(transport);
        h.session->connect(account());
        ASSERT_TRUE(TestSupport::waitUntil([&] { return h.session->state().is(Kind::failed); }));
        EXPECT_EQ(h.session->state().text, c.sentence);
        // The stream is opened after a good roster, so a failed one must leave none behind.
        EXPECT_TRUE(h.transport().streams.empty());
        EXPECT_TRUE(h.session->account().has_value()) << "the sign-in screen still names the server";
    }

    // An origin the client refuses: failed at once, account kept, nothing started.
    Harness h;
    h.session->connect(account("ftp://example.com"));
    // Checked without letting the event loop turn: the refusal is thrown while the transport is
    // being made, before any request could start.
    EXPECT_EQ(h.session->state(), ConnectionState::failed(u"That address doesn't look right."_qs));
    EXPECT_TRUE(h.session->account().has_value());
    EXPECT_TRUE(h.transports.empty());
}

TEST(LiveSessionConnect, cancelAndWindowsAndLateReplies)
{
    Harness h;
    h.nextTransports.push_back(std::make_shared<FakeSessionTransport>());
    // A gate that has not been opened holds the roster reply, which keeps the session in its
    // connecting state for the checks below.
    h.nextTransports.front()->rosterGate = Gate{};
    h.session->connect(account());
    EXPECT_TRUE(h.session->state().is(Kind::connecting));
    EXPECT_EQ(h.session->connectingServerName(), u"127.0.0.1:3000"_qs);
    // The result tells whether there was something to cancel: true while connecting, false on the
    // second call because the session is signed out by then.
    EXPECT_TRUE(h.session->cancelConnecting());
    EXPECT_TRUE(h.session->state().is(Kind::signedOut));
    EXPECT_FALSE(h.session->cancelConnecting());

    // A roster reply of an earlier connection arrives after a new connect: dropped.
    auto slow = std::make_shared<FakeSessionTransport>();
    // The gate keeps this connection's roster on its way while a second connect overtakes it. Its
    // one teammate, "old", would be visible in the fleet if the late reply were applied.
    slow->rosterGate = Gate{};
    slow->rosterReplies.push_back(Fleet{{bot("old", "told")}, {}});
    h.nextTransports.push_back(slow);
    h.session->connect(account());
    h.connectLive();
    // Released after the second connection is live, so the reply belongs to a generation that has
    // ended.
    slow->rosterGate->open();
    // Nothing is expected to happen, so there is no condition to wait for. Two turns give the
    // resumed reply time to do its damage if it were not dropped.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(h.session->fleet(), fleetWithMessages());
    // The late roster must not open a stream for the ended connection either.
    EXPECT_TRUE(slow->streams.empty());

    // Two live windows: the first leaving changes nothing, the last ends the session.
    const QUuid a = QUuid::createUuid(), b = QUuid::createUuid();
    // Windows are told apart by their ids. With a and b joined, a leaving still leaves b, so the
    // session stays live; when b leaves the set is empty and the session signs out and drops its
    // account.
    h.session->updateWindowParticipation(a, true);
    h.session->updateWindowParticipation(b, true);
    h.session->updateWindowParticipation(a, false);
    EXPECT_TRUE(h.session->state().is(Kind::live));
    h.session->updateWindowParticipation(b, false);
    EXPECT_TRUE(h.session->state().is(Kind::signedOut));
    EXPECT_FALSE(h.session->account().has_value());
}

// The name is the host, with the port when the origin has one. Text that has no host to show is
// given back whole, so the screen still has something to display.
TEST(LiveSessionConnect, serverNameForTheConnectingScreen)
{
    Harness h;
    // Before the first connect there is no account, and so no name at all rather than an empty
    // one.
    EXPECT_FALSE(h.session->connectingServerName().has_value());
    const std::vector<std::pair<const char *, QString>> cases = {
        {"http://127.0.0.1:3000", u"127.0.0.1:3000"_qs},
        {"https://tarsel.example", u"tarsel.example"_qs},
        {"ftp://bad", u"bad"_qs}, // refused by the transport, but it still parses
        {"not a url", u"not a url"_qs},
    };
    for (const auto &[origin, name] : cases) {
        // The name comes from the account's origin and not from the transport, so it is there even
        // for an origin the factory refuses.
        h.session->connect(account(origin));
        EXPECT_EQ(h.session->connectingServerName(), name) << origin;
    }
}

// The order matters to whoever listens: inside the hook the session must still hold what is about
// to go, so that it can be saved or compared.
TEST(LiveSessionDisconnect, callsTheHookFirstAndEmptiesEveryTable)
{
    Harness h;
    h.connectLive();
    h.setDraft(u"half a thought"_qs);
    // The start value of -1 cannot be a transcript size, so a hook that never ran is told apart
    // from one that ran on an emptied session.
    int changesAtHook = -1;
    // This replaces the harness's hook, so the counter is raised here too; the last check of the
    // test depends on it.
    h.session->setOnSessionWillChangeExternally([&] {
        ++h.externalChanges;
        // The hook runs before anything is emptied.
        changesAtHook = int(h.session->transcript(u"t1"_qs).size());
    });
    h.session->disconnect();
    // 50 is the full page of t1. A value of 0 would mean that the tables were cleared before the
    // hook was called.
    EXPECT_EQ(changesAtHook, 50);
    EXPECT_EQ(h.session->state(), ConnectionState::signedOut());
    EXPECT_FALSE(h.session->account().has_value());
    EXPECT_EQ(h.session->fleet(), Fleet());
    EXPECT_TRUE(h.session->transcriptThreadIds().isEmpty());
    EXPECT_TRUE(h.session->transcript(u"t1"_qs).isEmpty());
    EXPECT_FALSE(h.window->selectedThreadId().has_value());
    EXPECT_TRUE(h.window->draft(u"t1"_qs).isEmpty()) << "the window forgets the ended session's drafts";
    // The fake outlives the disconnect in `transports`, so its flag can be read after the session
    // has let go of the stream.
    EXPECT_TRUE(h.stream().finished) << "the reading task was cancelled";
    EXPECT_TRUE(h.session->botFileConflicts().isEmpty());

    // Connecting while live disconnects first: the hook fires once per connect.
    const int before = h.externalChanges;
    // The count was taken after the disconnect above, so the one extra call comes from this
    // connect itself and not from that sign-out.
    h.connectLive();
    EXPECT_EQ(h.externalChanges, before + 1);
}

// The flag of the hello decides: a resumed stream continues where the last one stopped, so nothing
// is loaded, while a fresh one may have missed changes, so the roster, the account's index and the
// files' status are read again.
TEST(LiveSessionStream, helloResumedAndNotResumed)
{
    Harness h;
    h.connectLive();
    const int rostersBefore = int(h.transport().rosterRequests.size());
    // The reply count is compared after the event loop has turned, since the hello is handled in a
    // later turn and not inside this call.
    h.stream().hello(u"s1:42"_qs, true);
    QCoreApplication::processEvents();
    EXPECT_EQ(h.transport().rosterRequests.size(), rostersBefore) << "a resumed stream loads nothing";
    QCoreApplication::processEvents();
    EXPECT_EQ(h.transport().accountRosterReads, 1);
    EXPECT_EQ(h.transport().statusReads, 0) << "a resumed stream missed nothing";

    Fleet reloaded = fleetWithMessages();
    reloaded.bots[0].messages = page("r", 5);
    // Has to be queued before the hello, because the hello is what makes the session ask. Five
    // messages instead of fifty make the arrival of this reply visible.
    h.transport().rosterReplies.push_back(reloaded);
    h.stream().hello(u"s2:7"_qs, false);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return h.session->transcript(u"t1"_qs).size() == 5; }));
    // A reload asks for the same number of messages as the first connect did.
    EXPECT_EQ(h.transport().rosterRequests.last(), 50);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return h.transport().accountRosterReads == 2; }))
        << "a fresh stream refreshes the account roster";
    // One read after two hellos: the resumed hello did not cause a status read, the fresh one did.
    EXPECT_EQ(h.transport().statusReads, 1) << "and re-reads the teammate files' status";
}

// The delay doubles from 2 seconds and is capped at 30, so the fifth drop waits 30 and not 32, and
// the sixth stays there. The count of drops belongs to the session and goes back to the start with
// a hello, not with the mere opening of a new stream.
TEST(LiveSessionStream, backOffAfterDropsAndResumeCursor)
{
    Harness h;
    h.connectLive();
    // Sets the cursor that the streams after it resume from. No later hello arrives during the
    // loop, so the six reconnects all send the same id.
    h.stream().hello(u"s1:42"_qs, true);
    QCoreApplication::processEvents();

    QStringList texts;
    for (int drop = 0; drop < 6; ++drop) {
        h.stream().close(drop % 2 == 1); // an ended stream and a failed one are alike
        // The number of recorded waits is the sign that the session has noticed the drop. The
        // state text is read after that, while the wait is still running.
        ASSERT_TRUE(TestSupport::waitUntil([&] { return h.sleeper.waits->size() == size_t(drop + 1); }));
        texts.append(h.session->state().text);
        EXPECT_TRUE(h.session->state().is(Kind::degraded));
        // Taken before the wait is fired, so the check that follows sees one new stream for this
        // wait.
        const auto streamsBefore = h.transport().streams.size();
        // Ends the newest wait, which is the only one still running, and so lets the session open
        // its next stream.
        h.sleeper.fireLast();
        ASSERT_TRUE(
            TestSupport::waitUntil([&] { return h.transport().streams.size() == streamsBefore + 1; }));
        EXPECT_EQ(h.stream().lastEventId, u"s1:42"_qs);
    }
    EXPECT_EQ(texts,
              QStringList({u"reconnecting in 2s"_qs, u"reconnecting in 4s"_qs, u"reconnecting in 8s"_qs,
                           u"reconnecting in 16s"_qs, u"reconnecting in 30s"_qs, u"reconnecting in 30s"_qs}));
    // Checks the delays that were really asked for, apart from the text shown to the user, since
    // the two could drift from each other.
    EXPECT_EQ(h.sleeper.delaysInSeconds(), QList<qint64>({2, 4, 8, 16, 30, 30}));

    // A hello puts the session back to live and resets the count.
    h.stream().hello(u"s1:50"_qs, true);
    QCoreApplication::processEvents();
    EXPECT_TRUE(h.session->state().is(Kind::live));
    h.stream().close();
    // Six waits came from the loop, so this drop makes the seventh; its text is back at 2 seconds
    // because the hello reset the count.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return h.sleeper.waits->size() == 7; }));
    EXPECT_EQ(h.session->state().text, u"reconnecting in 2s"_qs);

    // Disconnecting during the wait: the wait ends without a new stream.
    const auto streams = h.transport().streams.size();
    auto &transport = h.transport();
    // The seventh wait has not been fired, so the session is between two streams here. Signing out
    // has to end that wait, or a stream would be opened for an account that is gone.
    h.session->disconnect();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(transport.streams.size(), streams);
    EXPECT_TRUE(h.session->state().is(Kind::signedOut));
}

// Three outcomes are told apart. A cursor lacking one of its two parts, such as "s1:", is ignored
// and the earlier s0:1 stays. One with both parts but an unreadable number, such as "s1:x", clears
// the resume id. A good one is sent back in normalized form, so "s1:+7" returns as "s1:7" and
// ":a:42" as "a:42".
TEST(LiveSessionStream, cursorGrammar)
{
    // `resumeId` is empty when the next stream must start without an id, which differs from
    // falling back to the earlier cursor.
    struct Case {
        const char *cursor;
        std::optional<QString> resumeId; // what the next stream sends, starting from s0:1
    };
    // The twenty-digit number is made of digits alone but does not fit into 64 bits, so it counts
    // as unreadable. A negative number is accepted.
    const std::vector<Case> cases = {
        {"s1:42", u"s1:42"_qs}, {"s1:x", std::nullopt},
        {":42", u"s0:1"_qs},    {"s1:", u"s0:1"_qs},
        {"s1", u"s0:1"_qs},     {"a:b:c", std::nullopt},
        {":a:42", u"a:42"_qs},  {"s1:+7", u"s1:7"_qs},
        {"s1:-3", u"s1:-3"_qs}, {"s1:99999999999999999999", std::nullopt},
    };
    for (const Case &c : cases) {
        Harness h;
        h.connectLive();
        // Gives the session a known good cursor first. Without it, an ignored cursor and a cleared
        // one would both show as no resume id.
        h.stream().hello(u"s0:1"_qs, true);
        h.stream().hello(QString::fromUtf8(c.cursor), true);
        QCoreApplication::processEvents();
        // The cursor can be seen only in what the next stream sends, so the current one is dropped
        // and the wait fired.
        h.stream().close();
        ASSERT_TRUE(TestSupport::waitUntil([&] { return !h.sleeper.waits->empty(); }));
        h.sleeper.fireLast();
        ASSERT_TRUE(TestSupport::waitUntil([&] { return h.transport().streams.size() == 2; }));
        EXPECT_EQ(h.stream().lastEventId, c.resumeId) << c.cursor;
    }
}

// Work of a connection is tied to its generation: once a newer connection has started, the end of
// an old stream must neither start a wait nor change the state nor open another stream on the old
// transport.
TEST(LiveSessionStream, dropsOutsideLiveOrOfAnOldGenerationChangeNothing)
{
    Harness h;
    h.connectLive();
    // Both references are taken before the second connect, because the helpers name the newest
    // connection from then on.
    auto &firstStream = h.stream();
    auto &firstTransport = h.transport();
    h.connectLive(); // a new generation
    firstStream.close();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    // Checked after two turns, because a close that was wrongly taken for the live stream's would
    // show as a recorded wait.
    EXPECT_TRUE(h.sleeper.waits->empty());
    EXPECT_TRUE(h.session->state().is(Kind::live));
    EXPECT_EQ(firstTransport.streams.size(), 1u);

    // A frame queued before a disconnect is dropped when its turn comes.
    h.stream().frame({{"kind", "bot"}, {"bot", StoreFixtures::botJson("late", "tl")}});
    // No turn of the event loop lies between the frame and this call, so the frame is still queued
    // when the session ends.
    h.session->disconnect();
    QCoreApplication::processEvents();
    EXPECT_TRUE(h.session->fleet().bots.isEmpty());
}

// A message whose id is already present is ignored, while a patch replaces it or, for an unknown
// id, is added. Frames about teammates and rooms change the held fleet in place, so the selection
// and the transcripts outlast them.
TEST(LiveSessionFrames, effectsOnFleetTranscriptsAndPendingEntries)
{
    Harness h;
    h.connectLive(Fleet{{bot("b1", "t1"), bot("b2", "t2")}, {room("g1", "tg")}});
    // A copy, not a reference: it keeps b1 as it was before the frames, so the messages can be
    // compared afterwards.
    auto held = h.session->fleet().bots[0];

    // No teammate or room owns the thread "new"; its transcript is created by the first frame. The
    // three frames for x1 carry "a", "changed" and "patched", so the final text shows which of
    // them took effect.
    h.applyFrames({
        {{"kind", "message"},
         {"threadId", "new"},
         {"message", messageJson("x1", "bot", "text", 1, {{"text", "a"}})}},
        {{"kind", "message"},
         {"threadId", "new"},
         {"message", messageJson("x1", "bot", "text", 1, {{"text", "changed"}})}},
        {{"kind", "message.patch"},
         {"threadId", "new"},
         {"message", messageJson("x2", "bot", "text", 2, {{"text", "b"}})}},
        {{"kind", "message.patch"},
         {"threadId", "new"},
         {"message", messageJson("x1", "bot", "text", 1, {{"text", "patched"}})}},
    });
    const auto &transcript = h.session->transcript(u"new"_qs);
    // Four frames give two messages, since the repeated x1 adds nothing and the patch for x1
    // replaces.
    ASSERT_EQ(transcript.size(), 2);
    EXPECT_EQ(transcript[0].id, u"x1"_qs);
    EXPECT_EQ(transcript[0].text, u"patched"_qs) << "a patch replaces in place; a repeated message does not";
    EXPECT_EQ(transcript[1].id, u"x2"_qs);

    // "bot": in place, keeping the held messages; unknown: appended. "bot.deleted" keeps the transcript.
    json renamed = StoreFixtures::botJson("b1", "t1");
    renamed["name"] = "Renamed";
    // The frame carries a page of its own, with zz in it. A teammate frame must not bring messages
    // in, so the check below expects the old ones.
    renamed["messages"] = json::array({messageJson("zz", "bot", "text", 1)});
    h.applyFrames({
        {{"kind", "bot"}, {"bot", renamed}},
        {{"kind", "bot"}, {"bot", StoreFixtures::botJson("b3", "t3")}},
        {{"kind", "bot.deleted"}, {"botId", "b2"}},
        {{"kind", "bot.deleted"}, {"botId", "nobody"}},
        {{"kind", "group"}, {"group", StoreFixtures::roomJson("g2", "tg2")}},
        {{"kind", "group.deleted"}, {"groupId", "g1"}},
    });
    const auto &fleet = h.session->fleet();
    // b1 was renamed, b3 added and b2 removed, which leaves two; deleting "nobody" has no effect.
    // For rooms, g2 comes in and g1 goes, which leaves one.
    ASSERT_EQ(fleet.bots.size(), 2);
    EXPECT_EQ(fleet.bots[0].name, u"Renamed"_qs);
    EXPECT_EQ(fleet.bots[0].messages, held.messages);
    EXPECT_EQ(fleet.bots[1].id, u"b3"_qs);
    ASSERT_EQ(fleet.groups.size(), 1);
    EXPECT_EQ(fleet.groups[0].id, u"g2"_qs);
    // The selection was made on connecting and has to survive the rename and the deletions around
    // it.
    EXPECT_EQ(h.window->selectedThreadId(), u"t1"_qs);

    // "thread" and "config" reload the roster; "account.change" with "bot-index" refreshes the account
    // roster.
    const auto rosters = h.transport().rosterRequests.size();
    h.applyFrames({{{"kind", "thread"}, {"threadId", "t1"}, {"activeLeafId", "x"}}});
    // The frame only causes a request, so the test waits for the request count instead of for a
    // change in the fleet.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return h.transport().rosterRequests.size() == rosters + 1; }));
    h.applyFrames({{{"kind", "config"}}});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return h.transport().rosterRequests.size() == rosters + 2; }));

    // Lets index reads that are already under way finish, so that they are not counted as an
    // effect of the pings below.
    QCoreApplication::processEvents();
    const auto refreshes = h.transport().accountRosterReads;
    // Both frames have the same kind and differ in the ping's scope: "bot" leads to one teammate's
    // file, "bot-index" to the account's index. Each counter must therefore rise by one and not by
    // two.
    h.applyFrames({
        {{"kind", "account.change"}, {"ping", ping("bot", "b1")}},
        {{"kind", "account.change"}, {"ping", ping("bot-index", nullptr)}},
    });
    QCoreApplication::processEvents();
    EXPECT_EQ(h.transport().accountRosterReads, refreshes + 1);
    EXPECT_EQ(h.transport().botFileReads, QStringList{u"b1"_qs})
        << "a ping about one teammate re-reads its file";
}

// Covers known kinds that the tables do not hold and a kind the session has never heard of. A
// newer server may send such a kind, and it must be passed over without an error or a signal.
TEST(LiveSessionFrames, quietKindsChangeNothing)
{
    Harness h;
    h.connectLive();
    // Drains the work left over from connecting before the spy is attached, since its signals
    // would otherwise be counted against the quiet frames.
    QCoreApplication::processEvents();
    QSignalSpy spy(h.session.get(), &LiveSessionModel::changed);
    const Fleet before = h.session->fleet();
    h.applyFrames({
        {{"kind", "computer"}, {"botId", "b1"}, {"state", "busy"}},
        {{"kind", "runtime"}, {"event", {{"type", "content.delta"}, {"threadId", "t1"}, {"delta", "x"}}}},
        {{"kind", "card.v0.removed"}, {"threadId", "t1"}, {"cardId", "c"}},
        {{"kind", "something.new"}, {"x", 1}},
    });
    QCoreApplication::processEvents();
    // An unchanged fleet is not enough here: a signal without a change would still make its
    // listeners do needless work.
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(h.session->fleet(), before);
}

// A page that is present but empty and a page that is absent mean different things. t1 goes from
// 50 messages to 0, while t2 keeps its 3. Code that builds a fleet must leave the field unset when
// it has no page to give.
TEST(LiveSessionRoster, mergeReplacesOnlyTheThreadsTheRosterCarries)
{
    Harness h;
    h.connectLive();
    auto b1 = bot("b1", "t1");
    b1.messages = QList<Message>(); // an empty page empties the thread
    auto b2 = bot("b2", "t2");      // no page: the thread keeps its messages
    h.session->applyRoster(Fleet{{b1, b2}, {}});
    EXPECT_TRUE(h.session->transcript(u"t1"_qs).isEmpty());
    EXPECT_EQ(h.session->transcript(u"t2"_qs).size(), 3);
}

// A reload's reply may have been read before frames that arrived while it was on its way: what those
// frames added, changed or removed survives the reply, and a reload with nothing in between just replaces.
TEST(LiveSessionRoster, aReloadNeverTakesAwayWhatALaterFrameAdded)
{
    // Starts without pages, so t1 is empty and the sizes checked below come from the frames and
    // the held reply alone.
    Harness h;
    h.connectLive(Fleet{{bot("b1", "t1"), bot("b2", "t2")}, {room("g1", "tg")}});
    auto &transport = h.transport();
    // Set after the connect, so it holds the reload's reply and not the first roster.
    transport.rosterGate = Gate{};
    // The server's roster as it was read: the old teammates, t1's old page, and no newcomer.
    auto b1 = bot("b1", "t1");
    b1.messages = QList<Message>{message("m0", "bot", "old", 1)};
    auto b2 = bot("b2", "t2");
    b2.messages = QList<Message>{};
    // Lists b2 and leaves out b3, the opposite of what the frames below do. Applied as it stands,
    // it would bring the deleted teammate back and drop the new one.
    transport.rosterReplies.push_back(Fleet{{b1, b2}, {room("g1", "tg")}});

    const auto rosters = transport.rosterRequests.size();
    h.applyFrames({{{"kind", "thread"}, {"threadId", "t1"}, {"activeLeafId", "x"}}});
    // The session has to have asked before the next frames are sent, because what counts is what
    // arrives between the request and its reply.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return transport.rosterRequests.size() == rosters + 1; }));
    // Covers the ways a frame can differ from the reply under way: a new teammate, new messages, a
    // patch to one of those messages, a message in the newcomer's thread and a deletion.
    h.applyFrames({
        {{"kind", "bot"}, {"bot", StoreFixtures::botJson("b3", "t3")}},
        {{"kind", "message"}, {"threadId", "t1"}, {"message", messageJson("m1", "user", "text", 2)}},
        {{"kind", "message"}, {"threadId", "t1"}, {"message", messageJson("m2", "bot", "text", 3)}},
        {{"kind", "message.patch"},
         {"threadId", "t1"},
         {"message", messageJson("m2", "bot", "text", 3, {{"text", "grown"}})}},
        {{"kind", "message"}, {"threadId", "t3"}, {"message", messageJson("n1", "user", "text", 4)}},
        {{"kind", "bot.deleted"}, {"botId", "b2"}},
    });
    // The frames act at once and do not wait for the reload: b1 and b3 are in, b2 is out.
    ASSERT_EQ(h.session->fleet().bots.size(), 2);

    transport.rosterGate->open();
    // Before the reply t1 holds m1 and m2. The reply's page replaces the thread with m0, then m1
    // and m2 are put on again, which gives 3, so this size shows that both steps have run.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return h.session->transcript(u"t1"_qs).size() == 3; }));
    QStringList bots;
    for (const auto &b : h.session->fleet().bots)
        bots.append(b.id);
    EXPECT_EQ(bots, (QStringList{u"b1"_qs, u"b3"_qs})) << "the newcomer stays; the deleted one stays gone";
    const auto &t1 = h.session->transcript(u"t1"_qs);
    EXPECT_EQ(t1[0].id, u"m0"_qs) << "the roster's page replaced the thread";
    EXPECT_EQ(t1[1].id, u"m1"_qs);
    // m2 arrived as a message and then as a patch. Putting back the first form alone would lose
    // the text "grown".
    EXPECT_EQ(t1[2].text, u"grown"_qs) << "the latest patch wins over the earlier message";
    EXPECT_EQ(h.session->transcript(u"t3"_qs).size(), 1);

    // The next reload starts afresh: nothing from before it was asked for is applied again.
    transport.rosterGate.reset();
    auto b3 = bot("b3", "t3");
    b3.messages = QList<Message>{};
    // b3 comes with an empty page. If n1 from the earlier reload were still remembered it would be
    // added again, and t3 could not become empty.
    transport.rosterReplies.push_back(Fleet{{bot("b1", "t1"), b3}, {}});
    h.applyFrames({{{"kind", "config"}}});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return h.session->transcript(u"t3"_qs).isEmpty(); }));
    EXPECT_EQ(h.session->fleet().bots.size(), 2);
    EXPECT_EQ(h.session->transcript(u"t1"_qs).size(), 3) << "a roster without t1's page keeps it";
}

// ---- Teammate sends ----------------------------------------------------------------------------------

TEST(LiveSessionSend, pendingEntryLife)
{
    Harness h;
    h.connectLive();
    auto &transport = h.transport();

    // Nothing to send: blank draft, or a room's thread (rooms have their own route).
    h.setDraft(u" \n "_qs);
    // A draft of white space is not sent and is not tidied up either: it stays as typed.
    EXPECT_EQ(TestSupport::runTask(h.sendDraft()), SendOutcome::notSent());
    EXPECT_TRUE(transport.sendCalls.isEmpty());
    EXPECT_EQ(h.draft(), u" \n "_qs);
    // The text is good, so the refusal comes from the thread alone: tg belongs to a room.
    EXPECT_EQ(TestSupport::runTask(h.session->sendMessage(u"tg"_qs, u"to the room"_qs, {})),
              SendOutcome::notSent());
    EXPECT_TRUE(transport.sendCalls.isEmpty());
    EXPECT_TRUE(h.session->pendingSends().isEmpty());

    // Sent: a lower-case 36-character intent id is both the posted id and the entry's id.
    h.window->setSelectedThreadId(u"t1"_qs);
    h.setDraft(u"  Hello there  "_qs);
    // Holds the receipts, so that the entry can be seen in its sending state.
    transport.sendGate = Gate{};
    auto sending = h.sendDraft();
    // No event loop turn is needed first: a `QCoro::Task` starts running when it is called, and
    // the request is made before its first real wait.
    ASSERT_EQ(transport.sendCalls.size(), 1);
    const QString intent = transport.sendCalls[0].clientIntentId;
    EXPECT_EQ(intent.size(), 36);
    EXPECT_EQ(intent, intent.toLower());
    // The request names the teammate's id, b1, and not the thread t1 that the window was asked to
    // send from.
    EXPECT_EQ(transport.sendCalls[0].to, u"b1"_qs);
    // The draft had two spaces at either end; the text goes out trimmed.
    EXPECT_EQ(transport.sendCalls[0].text, u"Hello there"_qs);
    ASSERT_EQ(h.session->pendingSends().size(), 1);
    EXPECT_EQ(h.session->pendingSends()[0].id, intent);
    EXPECT_EQ(h.session->pendingSends()[0].state, SendStatus::sending());
    // The composer is empty as soon as the send starts, and what is written next goes out while the first
    // is on its way: two entries, two intent ids.
    EXPECT_TRUE(h.draft().isEmpty());
    EXPECT_TRUE(h.attachments().isEmpty());
    // Nothing is left to send in the composer. The running send does not block it, as the next
    // lines show with new text.
    EXPECT_FALSE(h.window->canSendDraft(h.shown()));
    h.setDraft(u"And one more thing"_qs);
    EXPECT_TRUE(h.window->canSendDraft(h.shown()));
    auto next = h.sendDraft();
    ASSERT_EQ(transport.sendCalls.size(), 2);
    EXPECT_EQ(transport.sendCalls[1].text, u"And one more thing"_qs);
    // The intent id is what keeps two sends apart, so it must be fresh even for the same thread.
    EXPECT_NE(transport.sendCalls[1].clientIntentId, intent);
    ASSERT_EQ(h.session->pendingSends().size(), 2);
    EXPECT_EQ(h.session->pendingSends()[1].id, transport.sendCalls[1].clientIntentId);
    EXPECT_TRUE(h.draft().isEmpty());
    // Both sends are waiting at this one gate, so opening it lets both receipts through.
    transport.sendGate->open();
    EXPECT_EQ(TestSupport::runTask(std::move(sending)), SendOutcome::accepted());
    EXPECT_EQ(TestSupport::runTask(std::move(next)), SendOutcome::accepted());
    EXPECT_EQ(h.session->pendingSends()[0].state, SendStatus::accepted());
    // The receipt's message id is what a later roster or frame is matched against; the fake forms
    // it as "m-" and the intent id.
    EXPECT_EQ(h.session->pendingSends()[0].messageId, u"m-"_qs + intent);

    // Retired by a reload that lists their messages.
    const QString nextIntent = transport.sendCalls[1].clientIntentId;
    // A copy of the current fleet in which b1's page is replaced by the two sent messages, as a
    // server would list them once they are stored.
    Fleet reloaded = h.session->fleet();
    reloaded.bots[0].messages =
        QList<Message>{message(("m-" + intent).toUtf8().constData(), "user", "text", 5),
                       message(("m-" + nextIntent).toUtf8().constData(), "user", "text", 6)};
    h.session->applyRoster(reloaded);
    EXPECT_TRUE(h.session->pendingSends().isEmpty());
    // Puts the usual pages back, so the next step does not find the messages of the first one.
    h.session->applyRoster(fleetWithMessages());

    // Retired by the user message's frame.
    h.setDraft(u"Hello there"_qs);
    TestSupport::runTask(h.sendDraft());
    ASSERT_EQ(h.session->pendingSends().size(), 1);
    const QString intent1 = transport.sendCalls.last().clientIntentId;
    // The frame carries the same id as the receipt, and that match retires the entry without a
    // reload.
    h.applyFrames({{{"kind", "message"},
                    {"threadId", "t1"},
                    {"message", messageJson(("m-" + intent1).toUtf8().constData(), "user", "text", 5)}}});
    EXPECT_TRUE(h.session->pendingSends().isEmpty());

    // The frame first, then the receipt: retired when the receipt arrives.
    h.setDraft(u"second"_qs);
    transport.sendGate = Gate{};
    auto second = h.sendDraft();
    const QString intent2 = transport.sendCalls.last().clientIntentId;
    h.applyFrames({{{"kind", "message"},
                    {"threadId", "t1"},
                    {"message", messageJson(("m-" + intent2).toUtf8().constData(), "user", "text", 6)}}});
    // The entry is still sending and does not know its message id, so the frame cannot be matched
    // to it yet.
    EXPECT_EQ(h.session->pendingSends().size(), 1);
    transport.sendGate->open();
    TestSupport::runTask(std::move(second));
    // On arrival of the receipt the transcript is searched for its message id; without that search
    // this entry would stay for good, since its frame has already passed.
    EXPECT_TRUE(h.session->pendingSends().isEmpty());

    // A receipt that comes back after a reconnect changes nothing.
    h.setDraft(u"third"_qs);
    auto third = h.sendDraft();
    Q_UNUSED(third);
    h.window->setSelectedThreadId(u"t2"_qs);
    // From here `h.transport()` is the new connection's fake, while the local `transport` still
    // names the old one, whose gate is opened next.
    h.connectLive();
    transport.sendGate->open();
    QCoreApplication::processEvents();
    EXPECT_TRUE(h.session->pendingSends().isEmpty());
}

// Only "accepted" is a receipt state of its own; any other word is kept as the server wrote it, not as a
// failure, and is dismissable like one.
// Words said to one teammate (on a call) go to that teammate alone, whatever the window shows, and leave
// the window's selection and drafts as they were.
TEST(LiveSessionSend, wordsGoToTheirTeammateAloneAndLeaveTheWindowAsItWas)
{
    Harness h;
    h.connectLive();
    // The window shows b2's thread while the words go to b1. A send that followed the selection
    // would reach the wrong teammate and take the unsent draft with it.
    h.window->setSelectedThreadId(u"t2"_qs);
    h.setDraft(u"my unsent draft"_qs);
    TestSupport::runTask(h.session->sendWords(u"b1"_qs, u"call the plumber"_qs));
    ASSERT_EQ(h.transport().sendCalls.size(), 1);
    EXPECT_EQ(h.transport().sendCalls.at(0).text, u"call the plumber"_qs);
    EXPECT_EQ(h.transport().sendCalls.at(0).to, u"b1"_qs);
    EXPECT_EQ(h.window->draft(u"t2"_qs), u"my unsent draft"_qs);
    EXPECT_EQ(h.window->selectedThreadId(), u"t2"_qs);
}

// The comparison with "accepted" is exact, so "Accepted" with a capital is kept as a reported word
// like "queued". This way a state added by a newer server is shown as it is.
TEST(LiveSessionSend, receiptStatesAreTyped)
{
    const std::vector<std::pair<QString, SendStatus>> cases = {
        {u"accepted"_qs, SendStatus::accepted()},
        {u"queued"_qs, SendStatus{SendStatus::Kind::reported, u"queued"_qs}},
        {u"Accepted"_qs, SendStatus{SendStatus::Kind::reported, u"Accepted"_qs}},
    };
    for (const auto &[word, status] : cases) {
        SCOPED_TRACE(word.toStdString());
        Harness h;
        h.connectLive();
        h.window->setSelectedThreadId(u"t1"_qs);
        h.setDraft(u"Hello"_qs);
        // The message id matches nothing in the transcript, so the entry is not retired and its
        // state can still be read.
        h.transport().sendReplies.push_back(SendReceipt{u"i"_qs, u"m-elsewhere"_qs, u"t1"_qs, word});
        TestSupport::runTask(h.sendDraft());
        ASSERT_EQ(h.session->pendingSends().size(), 1);
        EXPECT_EQ(h.session->pendingSends()[0].state, status);
        h.session->dismissPendingSend(h.session->pendingSends()[0].id);
        EXPECT_TRUE(h.session->pendingSends().isEmpty());
    }
}

// A send is refused only when the server answered so or the request never left; one that left without an
// answer coming back (the connection broke, the time ran out, the answer was unreadable, any other failure)
// is not known to have arrived. Either way the text left the composer with the send and stays on its
// entry, across reloads, until the user puts it back or dismisses it.
TEST(LiveSessionSend, aFailedSendKeepsItsTextOnItsEntry)
{
    using ZuzodozizOrir::TransferError;
    // `state` is what the entry must show; the outcome of the call itself is "failed" in the
    // rejected and in the unknown cases alike.
    struct Case {
        const char *name;
        std::exception_ptr error;
        SendStatus state;
    };
    // An unreadable answer is a transport error as the 401 is, yet it counts as unknown, because
    // an answer shows that the request had left. A refused connection and a failed handshake end
    // before the message could be sent.
    const std::vector<Case> cases = {
        {"refused by the server", std::make_exception_ptr(TarselTransportError::server(401)),
         SendStatus::rejected(u"Session expired — sign in again."_qs)},
        {"refused in the server's words",
         std::make_exception_ptr(TarselTransportError::server(409, u"Busy right now."_qs)),
         SendStatus::rejected(u"Busy right now."_qs)},
        {"never left: refused connection",
         std::make_exception_ptr(
             TransferError(QNetworkReply::ConnectionRefusedError, u"Connection refused"_qs)),
         SendStatus::rejected(u"Could not reach the server."_qs)},
        {"never left: failed handshake",
         std::make_exception_ptr(TransferError(QNetworkReply::SslHandshakeFailedError, u"Handshake"_qs)),
         SendStatus::rejected(u"Could not reach the server."_qs)},
        {"left: the connection closed before the answer",
         std::make_exception_ptr(TransferError(QNetworkReply::RemoteHostClosedError, u"Closed"_qs)),
         SendStatus::unknown()},
        {"left: cut by the time limit",
         std::make_exception_ptr(TransferError(QNetworkReply::OperationCanceledError, u"Canceled"_qs)),
         SendStatus::unknown()},
        {"left: an answer that could not be read",
         std::make_exception_ptr(TarselTransportError::unreadable()), SendStatus::unknown()},
        {"any other failure", std::make_exception_ptr(std::runtime_error("offline")), SendStatus::unknown()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.connectLive();
        const QString thread = h.shown();
        h.setDraft(u"keep me"_qs);
        h.window->attachPaste(thread, u"pasted\nlines"_qs);
        // Saved before the send takes them out of the composer, so that what comes back can be
        // compared.
        const auto attachments = h.attachments();
        h.transport().sendReplies.push_back(c.error);
        // `runTask` gives the outcome instead of throwing: a failed send is reported by its value.
        const SendOutcome outcome = TestSupport::runTask(h.sendDraft());
        EXPECT_TRUE(outcome.is(SendOutcome::Kind::failed));
        EXPECT_TRUE(h.draft().isEmpty());
        EXPECT_TRUE(h.attachments().isEmpty());
        ASSERT_EQ(h.session->pendingSends().size(), 1);
        // A copy, since the entry leaves the list when it is put back and its id is needed once
        // more after that.
        const PendingSend failed = h.session->pendingSends()[0];
        EXPECT_EQ(failed.state, c.state);
        EXPECT_TRUE(failed.keptUntilDismissed);

        // A reload leaves it; putting it back returns the text after what the composer holds now.
        h.session->applyRoster(h.session->fleet());
        ASSERT_EQ(h.session->pendingSends().size(), 1);
        // The user may have gone on typing. The returned text must not overwrite that; it is added
        // below, with a blank line between the two.
        h.setDraft(u"typed meanwhile"_qs);
        EXPECT_TRUE(h.window->putBack(failed.id));
        EXPECT_EQ(h.draft(), u"typed meanwhile\n\nkeep me"_qs);
        EXPECT_EQ(h.attachments(), attachments);
        EXPECT_TRUE(h.session->pendingSends().isEmpty());
        // The entry is gone after the first time, so a second call finds nothing and cannot paste
        // the text twice.
        EXPECT_FALSE(h.window->putBack(failed.id)) << "put back once";
    }

    // A send still on its way is not put back, and a dismissed one is gone.
    Harness h;
    h.connectLive();
    h.setDraft(u"on its way"_qs);
    // Holds the failure, so the entry is still sending when it is asked for.
    h.transport().sendGate = Gate{};
    h.transport().sendReplies.push_back(std::make_exception_ptr(TarselTransportError::server(500)));
    auto sending = h.sendDraft();
    ASSERT_EQ(h.session->pendingSends().size(), 1);
    // Putting back a text whose send is running could lead to the same message being sent twice.
    EXPECT_FALSE(h.window->putBack(h.session->pendingSends()[0].id));
    EXPECT_TRUE(h.draft().isEmpty());
    h.transport().sendGate->open();
    TestSupport::runTask(std::move(sending));
    // The same entry, now failed. Its id is copied before the dismissal and used after it.
    const QString id = h.session->pendingSends()[0].id;
    h.session->dismissPendingSend(id);
    EXPECT_TRUE(h.session->pendingSends().isEmpty());
    EXPECT_FALSE(h.window->putBack(id));
}

// ---- Stopping a turn ------------------------------------------------------------------------------------

TEST(LiveSessionStop, oneRequestPerBusyTeammateAndItsOutcomes)
{
    const QString receipt = QString(64, u'e');
    Harness h;
    h.connectLive(Fleet{{bot("idle", "ti"), bot("busy", "tb", {{"busy", true}})}, {}});
    auto &transport = h.transport();

    // Neither call reaches the server: the first teammate is not busy, the second is not in the
    // fleet.
    TestSupport::runTask(h.session->stop(u"idle"_qs));
    TestSupport::runTask(h.session->stop(u"nobody"_qs));
    EXPECT_TRUE(transport.interruptCalls.isEmpty());

    transport.stopGate = Gate{};
    transport.stopReplies.push_back(StopReplyOutcome::cleanupPending(receipt, u"Cleaning up."_qs));
    auto first = h.session->stop(u"busy"_qs);
    auto second = h.session->stop(u"busy"_qs);
    // The gate is still closed, so this can only finish if the second call returned without
    // waiting for an answer. The one recorded request confirms it.
    TestSupport::runTask(std::move(second));
    EXPECT_EQ(transport.interruptCalls, QStringList{u"busy"_qs});
    EXPECT_EQ(h.session->stopState(u"busy"_qs).pending, StopReplyOperation::stop);
    h.session->dismissStop(u"busy"_qs);
    EXPECT_TRUE(h.session->stopState(u"busy"_qs).pending) << "dismiss waits for the answer";
    transport.stopGate->open();
    TestSupport::runTask(std::move(first));
    // The pending part is cleared and the recovery keeps what a retry needs: the thread, the
    // receipt and the sentence to show.
    EXPECT_EQ(h.session->stopState(u"busy"_qs),
              (StopReplyState{std::nullopt, StopReplyRecovery{u"tb"_qs, receipt, u"Cleaning up."_qs}}));

    // A cleanup retry that throws keeps the receipt for another try.
    transport.stopGate.reset();
    transport.stopReplies.push_back(std::make_exception_ptr(std::runtime_error("offline")));
    TestSupport::runTask(h.session->retryStopCleanup(u"busy"_qs));
    // The retry goes to the cleanup call with the teammate and the receipt from the first answer;
    // it is not a second interrupt.
    EXPECT_EQ(transport.cleanupCalls.last(), std::make_pair(u"busy"_qs, receipt));
    EXPECT_EQ(h.session->stopState(u"busy"_qs).recovery,
              (StopReplyRecovery{u"tb"_qs, receipt, StopReplyCopy::retryFailed()}));

    // A failed cleanup drops the receipt; no further retry is sent.
    transport.stopReplies.push_back(StopReplyOutcome::failed(StopReplyCopy::stale()));
    TestSupport::runTask(h.session->retryStopCleanup(u"busy"_qs));
    // The recovery entry itself stays, so its sentence can still be shown; only the receipt is
    // gone.
    EXPECT_FALSE(h.session->stopState(u"busy"_qs).recovery->receipt);
    const auto cleanups = transport.cleanupCalls.size();
    TestSupport::runTask(h.session->retryStopCleanup(u"busy"_qs));
    EXPECT_EQ(transport.cleanupCalls.size(), cleanups);

    // A stop that throws: the teammate's own thread and the unknown sentence; stopped removes the entry.
    transport.stopReplies.push_back(std::make_exception_ptr(TarselTransportError::server(401)));
    TestSupport::runTask(h.session->stop(u"busy"_qs));
    EXPECT_EQ(h.session->stopState(u"busy"_qs).recovery,
              (StopReplyRecovery{u"tb"_qs, std::nullopt, StopReplyCopy::unknown()}));
    // No reply is queued, so the fake gives its default answer. The entry left by the failed
    // attempt disappears with it.
    TestSupport::runTask(h.session->stop(u"busy"_qs));
    EXPECT_TRUE(h.session->stopState(u"busy"_qs).isEmpty());

    // An answer after a disconnect leaves the table empty.
    transport.stopGate = Gate{};
    transport.stopReplies.push_back(StopReplyOutcome::failed(u"late"_qs));
    auto late = h.session->stop(u"busy"_qs);
    // The answer is held at the gate while the session ends, so on its return it meets a table it
    // no longer belongs to.
    h.session->disconnect();
    transport.stopGate->open();
    TestSupport::runTask(std::move(late));
    EXPECT_TRUE(h.session->stopStates().isEmpty());
}

// ---- Approval answers -------------------------------------------------------------------------------------

Message card(const char *id, const char *requestId)
{
    // The message id and the request id are separate arguments because they do separate work: the
    // request id keys the answer, while the message id is used to find the thread that holds the
    // card.
    return StoreFixtures::approval(id, 10, requestId);
}

// Options are compared without regard to case: allow and deny become behaviours of their own,
// while other text is sent as an answer together with its wording. No option, a message that is
// not a card, a request already answered and a revision that changes nothing lead to no request.
TEST(LiveSessionApproval, optionsMapToBehavioursAndEachRequestIsAnsweredOnce)
{
    Harness h;
    h.connectLive();
    auto &transport = h.transport();
    // Each confirmed answer reloads the roster; the teammate stays in it.
    for (int i = 0; i < 10; ++i)
        transport.rosterReplies.push_back(fleetWithMessages());
    using Call = FakeSessionTransport::RespondCall;

    TestSupport::runTask(h.session->respond(u"b1"_qs, card("c1", "r1"), u"ALLOW"_qs));
    TestSupport::runTask(h.session->respond(u"b1"_qs, card("c2", "r2"), u"Deny"_qs));
    TestSupport::runTask(h.session->respond(u"b1"_qs, card("c3", "r3"), u"Use Staging"_qs));
    TestSupport::runTask(h.session->respond(u"b1"_qs, card("c4", "r4"), std::nullopt));
    TestSupport::runTask(h.session->respond(u"b1"_qs, message("c5", "bot", "text", 1), u"allow"_qs));
    TestSupport::runTask(h.session->respond(u"b1"_qs, card("c1", "r1"), u"deny"_qs)); // already answered
    TestSupport::runTask(
        h.session->respondWithRevision(u"b1"_qs, card("c6", "r6"), {u"ls"_qs, u" ls \n"_qs}));
    TestSupport::runTask(
        h.session->respondWithRevision(u"b1"_qs, card("c7", "r7"), {u"ls"_qs, u" ls -la\n"_qs}));
    // Eight calls were made and four requests left. r4 had no option, c5 was no card, r1 had been
    // answered, and r6's revision was the same command once trimmed. r7 goes out as a denial whose
    // message holds the changed command.
    EXPECT_EQ(transport.respondCalls, (QList<Call>{{u"b1"_qs, u"r1"_qs, u"allow"_qs, std::nullopt},
                                                   {u"b1"_qs, u"r2"_qs, u"deny"_qs, std::nullopt},
                                                   {u"b1"_qs, u"r3"_qs, u"answer"_qs, u"Use Staging"_qs},
                                                   {u"b1"_qs, u"r7"_qs, u"deny"_qs,
                                                    ApprovalRevision{u"ls"_qs, u"ls -la"_qs}.message()}}));
    // The state is filed under the teammate's thread, t1, although the calls named the teammate.
    EXPECT_EQ(h.session->approvalResponseState(u"t1"_qs, u"r1"_qs),
              (ApprovalResponseState{ApprovalResponseState::Kind::answered, u"allowed-once"_qs}));

    // The newest answer of the thread is the one reported.
    const auto notice = h.session->latestApprovalNotice(u"t1"_qs);
    // r7 was answered last, so it replaces the earlier ones as the notice. t2 has had no answer
    // yet, so it has none.
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->requestId, u"r7"_qs);
    EXPECT_EQ(notice->title, u"Run it?"_qs);
    EXPECT_FALSE(h.session->latestApprovalNotice(u"t2"_qs));

    // A teammate no longer in the fleet: the thread that holds the card, else the thread of the window
    // that shows it (which hands it over), else an empty one.
    TestSupport::runTask(h.session->respond(u"gone"_qs, card("m3", "r8"), u"allow"_qs, u"t2"_qs));
    // The message id m3 is in t1's page, and the thread that really holds the card wins over the
    // t2 handed in by the window.
    EXPECT_TRUE(h.session->approvalResponseState(u"t1"_qs, u"r8"_qs));
    TestSupport::runTask(h.session->respond(u"gone"_qs, card("c9", "r9"), u"allow"_qs, u"t2"_qs));
    // c9 is in no transcript, so the window's thread is used.
    EXPECT_TRUE(h.session->approvalResponseState(u"t2"_qs, u"r9"_qs));
    // Already answered under t2, so this second choice is dropped; the count at the end of the
    // test covers it.
    TestSupport::runTask(h.session->respond(u"gone"_qs, card("c9", "r9"), u"deny"_qs, u"t2"_qs));
    TestSupport::runTask(
        h.session->respondWithRevision(u"gone"_qs, card("c10", "r10"), {u"ls"_qs, u"ls -la"_qs}, u"t2"_qs));
    EXPECT_TRUE(h.session->approvalResponseState(u"t2"_qs, u"r10"_qs));
    TestSupport::runTask(h.session->respond(u"gone"_qs, card("c11", "r11"), u"allow"_qs));
    // Neither a holder nor a window thread is known, so the answer is filed under an empty thread
    // id, for which the key starts with "0:".
    EXPECT_TRUE(h.session->approvalResponses().contains(u"0:r11"_qs));
    // Four requests from the first part, then r8, r9, r10 and r11. The repeated answer to r9 adds
    // none.
    EXPECT_EQ(transport.respondCalls.size(), 8) << "answered once, even without its teammate";
}

// The rule is to claim no more than the server said. A confirmed state is shown, 401 and 403 can
// be retried, other refusals shown here are final, and whatever leaves the result open becomes
// unknown and is not sent again.
TEST(LiveSessionApproval, outcomesErrorsAndSafeRetries)
{
    using Kind = ApprovalResponseState::Kind;
    using ZuzodozizOrir::Message;
    // `reloads` tells whether the session must read the roster again afterwards: it does so when
    // the server gave an answer about the request, and not when no such answer came back.
    struct Case {
        FakeSessionTransport::RespondReply reply;
        ApprovalResponseState state;
        bool reloads;
    };
    const QString unrecognized =
        u"Tarsel returned an unrecognized result. Check the conversation before deciding "
        u"what to do next; it will not be resent automatically."_qs;
    const QString notConfirmed =
        u"Tarsel did not confirm the answer. Check the conversation before deciding what to "
        u"do next; it will not be resent automatically."_qs;
    const QString serverNotConfirmed =
        u"The server did not confirm the answer. Check the conversation before "
        u"deciding what to do next; it will not be resent automatically."_qs;
    const QString couldNot =
        u"Tarsel could not confirm the answer. Check the conversation before deciding what to "
        u"do next; it will not be resent automatically."_qs;
    // The word "perhaps" is a confirmed but unknown result, so the card is read again. A missing
    // word or a false first field confirms nothing. A 502 is unknown and not rejected, since a
    // failing gateway does not tell whether the answer was recorded.
    const std::vector<Case> cases = {
        {ApprovalOutcome{true, u"rejected"_qs}, {Kind::answered, u"rejected"_qs}, true},
        {ApprovalOutcome{true, u"answered"_qs}, {Kind::answered, u"answered"_qs}, true},
        {ApprovalOutcome{true, u"unavailable"_qs}, {Kind::unavailable, {}}, true},
        {ApprovalOutcome{true, u"perhaps"_qs}, {Kind::unknown, unrecognized}, true},
        {ApprovalOutcome{true, std::nullopt}, {Kind::unknown, notConfirmed}, false},
        {ApprovalOutcome{false, u"answered"_qs}, {Kind::unknown, notConfirmed}, false},
        {std::make_exception_ptr(TarselTransportError::server(401)),
         {Kind::retryable, u"Sign in again before retrying this answer."_qs},
         true},
        {std::make_exception_ptr(TarselTransportError::server(403)),
         {Kind::retryable,
          u"This account cannot answer this request yet. Restore access, then retry the same answer."_qs},
         true},
        {std::make_exception_ptr(TarselTransportError::server(502)),
         {Kind::unknown, serverNotConfirmed},
         true},
        {std::make_exception_ptr(TarselTransportError::server(409, u"Already answered."_qs)),
         {Kind::rejected, u"Already answered."_qs},
         true},
        {std::make_exception_ptr(TarselTransportError::server(404)),
         {Kind::rejected, u"The server answered with an error (404)."_qs},
         true},
        {std::make_exception_ptr(TarselTransportError::noSession()),
         {Kind::rejected, u"Sign-in returned no session. Nothing was saved."_qs},
         true},
        {std::make_exception_ptr(TarselTransportError::unreadable()), {Kind::unknown, couldNot}, true},
        // No answer from the server: it may have recorded the answer, so the card is not read again.
        {std::make_exception_ptr(
             ZuzodozizOrir::TransferError(QNetworkReply::RemoteHostClosedError, u"Connection closed"_qs)),
         {Kind::unknown, couldNot},
         false},
        {std::make_exception_ptr(std::runtime_error("offline")), {Kind::unknown, couldNot}, false},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        Harness h;
        h.connectLive();
        auto &transport = h.transport();
        transport.respondReplies.push_back(cases[i].reply);
        // Taken after connecting, so the first roster request is not counted as a reload.
        const auto rosters = transport.rosterRequests.size();
        TestSupport::runTask(h.session->respond(u"b1"_qs, card("c1", "r1"), u"allow"_qs));
        EXPECT_EQ(h.session->approvalResponseState(u"t1"_qs, u"r1"_qs), cases[i].state);
        QCoreApplication::processEvents();
        // The reload starts beside the answer, so the event loop gets a turn before the count is
        // checked.
        EXPECT_EQ(transport.rosterRequests.size(), rosters + (cases[i].reloads ? 1 : 0));

        // Only a retryable answer is sent again, with the identical body.
        TestSupport::runTask(h.session->retryApproval(u"t1"_qs, u"r1"_qs));
        const bool retried = cases[i].state.kind == Kind::retryable;
        // The retry reuses the stored body. Sending a freshly built one could turn a repeated
        // answer into a different one.
        ASSERT_EQ(transport.respondCalls.size(), retried ? 2 : 1);
        if (retried) {
            EXPECT_EQ(transport.respondCalls[1], transport.respondCalls[0]);
        }
    }

    // Without a server client the answer is refused at once.
    Harness h;
    h.session->connect(account("ftp://refused"));
    TestSupport::runTask(h.session->respond(u"b1"_qs, card("c1", "r1"), u"allow"_qs));
    // The refused origin left no transport and no fleet, so the answer is filed under the empty
    // thread id. It is recorded as rejected so that the user sees why nothing was sent.
    EXPECT_EQ(h.session->approvalResponses().value(u"0:r1"_qs),
              (ApprovalResponseState{Kind::rejected, u"Sign in before answering this request."_qs}));
}

// ---- Room sends -------------------------------------------------------------------------------------------

TEST(LiveSessionRoomSend, statusesSentencesAndTheDraft)
{
    using ZuzodozizOrir::ComposerAcknowledgment;
    // `draftCleared` also stands for acceptance; the expected outcome kind is derived from it
    // below.
    struct Case {
        FakeRoomSessionTransport::RoomReply reply;
        RoomSendStatus status;
        bool draftCleared;
    };
    // An acknowledgment without a message id is still an acceptance, but an untracked one, since
    // there is no id to match with a frame. Cancelled sends count as rejected because the room had
    // not accepted them, while a broken transfer stays unknown.
    const std::vector<Case> cases = {
        {ComposerAcknowledgment{u"tg"_qs, u"rm-1"_qs, false}, RoomSendStatus::accepted(), true},
        {ComposerAcknowledgment{u"tg"_qs, std::nullopt, true}, RoomSendStatus::acceptedUntracked(), true},
        {std::make_exception_ptr(RoomMessageSendError::deliveryUnknown()), RoomSendStatus::unknown(), false},
        {std::make_exception_ptr(RoomMessageSendError::preflight(u"Update the server."_qs)),
         RoomSendStatus::rejected(u"Update the server."_qs), false},
        {std::make_exception_ptr(RoomMessageSendError::invalidTarget()),
         RoomSendStatus::rejected(
             u"This room changed before the message could be sent. Refresh the room and try again."_qs),
         false},
        {std::make_exception_ptr(
             ZuzodozizOrir::ComposerSendError(ZuzodozizOrir::ComposerSendError::Kind::tooLarge)),
         RoomSendStatus::rejected(
             u"This message is too large to send. Shorten it and try again. Your draft is still here."_qs),
         false},
        {std::make_exception_ptr(TarselTransportError::server(401)),
         RoomSendStatus::rejected(u"Session expired — sign in again."_qs), false},
        {std::make_exception_ptr(
             ZuzodozizOrir::ComposerSendError(ZuzodozizOrir::ComposerSendError::Kind::upgradeRequired)),
         RoomSendStatus::rejected(
             u"Update Tarsel on your computer before sending from this composer. Your draft is still here."_qs),
         false},
        {std::make_exception_ptr(ZuzodozizOrir::OperationCancelled()),
         RoomSendStatus::rejected(
             u"Sending was canceled before the room accepted the message. Your draft is still here."_qs),
         false},
        // The message may have reached the room when the transfer broke off: unknown, never refused.
        {std::make_exception_ptr(
             ZuzodozizOrir::TransferError(QNetworkReply::RemoteHostClosedError, u"Connection closed"_qs)),
         RoomSendStatus::unknown(), false},
        {std::make_exception_ptr(std::runtime_error("?")), RoomSendStatus::unknown(), false},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        Harness h;
        auto transport = std::make_shared<FakeRoomSessionTransport>();
        h.connectLive(fleetWithMessages(), transport);
        // The send route follows the thread: with tg shown, the same window call goes to the room
        // messaging part of the transport.
        h.window->setSelectedThreadId(u"tg"_qs);
        h.setDraft(u" Hello room "_qs);
        transport->roomReplies.push_back(cases[i].reply);
        const SendOutcome outcome = TestSupport::runTask(h.sendDraft());
        EXPECT_EQ(outcome.kind,
                  cases[i].draftCleared ? SendOutcome::Kind::accepted : SendOutcome::Kind::failed);
        // The caller gets the same sentence that the entry shows, so the two places cannot
        // disagree.
        EXPECT_EQ(outcome.sentence, cases[i].status.text);
        ASSERT_EQ(transport->roomCalls.size(), 1);
        EXPECT_EQ(transport->roomCalls[0].first, u" Hello room "_qs) << "handed over as typed";
        // The target carries both the room's id and its thread, so a room that changed in between
        // can be noticed.
        EXPECT_EQ(
            transport->roomCalls[0].second,
            (ZuzodozizOrir::ComposerTarget{ZuzodozizOrir::ComposerTarget::Kind::room, u"g1"_qs, u"tg"_qs}));
        ASSERT_EQ(h.session->pendingRoomSends().size(), 1);
        // The entry holds the trimmed text, while the request got the spaces as well.
        EXPECT_EQ(h.session->pendingRoomSends()[0].text, u"Hello room"_qs);
        EXPECT_EQ(h.session->pendingRoomSends()[0].status, cases[i].status);
        EXPECT_EQ(h.draft().isEmpty(), cases[i].draftCleared);
    }
}

// One send at a time is allowed for a room, from whichever window it comes. After an unclear
// result just the identical text is held back, as it may have arrived, and a different one may go.
TEST(LiveSessionRoomSend, blockingAndTheDraftEditedMeanwhile)
{
    Harness h;
    auto transport = std::make_shared<FakeRoomSessionTransport>();
    h.connectLive(fleetWithMessages(), transport);
    h.window->setSelectedThreadId(u"tg"_qs);

    // In flight: every other send to that room is refused; an edited draft is kept.
    transport->roomGate = Gate{};
    h.setDraft(u"first"_qs);
    // Left running at the gate while the checks below look at the block.
    auto first = h.sendDraft();
    EXPECT_TRUE(h.session->isRoomSendBlocked(u"tg"_qs, u"something else"_qs));
    // Blank text is not reported as blocked; it would not be sent in the first place.
    EXPECT_FALSE(h.session->isRoomSendBlocked(u"tg"_qs, u"  "_qs));
    // The block belongs to the room's thread and does not reach the teammate's thread t1, even for
    // the same text.
    EXPECT_FALSE(h.session->isRoomSendBlocked(u"t1"_qs, u"first"_qs));
    h.setDraft(u"typed meanwhile"_qs);
    EXPECT_EQ(TestSupport::runTask(h.sendDraft()), SendOutcome::notSent())
        << "the window's own send is on its way";
    // Goes past the window and straight to the session, which must refuse on its own because
    // another window could make this call.
    EXPECT_EQ(TestSupport::runTask(h.session->sendRoomMessage(u"tg"_qs, u"typed meanwhile"_qs)),
              SendOutcome::notSent())
        << "the room's send is, from any window";
    EXPECT_EQ(transport->roomCalls.size(), 1);
    transport->roomGate->open();
    TestSupport::runTask(std::move(first));
    // The accepted text was "first", but the composer holds something else by now. Clearing it on
    // acceptance would lose words that were never sent.
    EXPECT_EQ(h.draft(), u"typed meanwhile"_qs);

    // Unknown blocks the same text only; rejected blocks nothing.
    transport->roomGate.reset();
    transport->roomReplies.push_back(std::make_exception_ptr(RoomMessageSendError::deliveryUnknown()));
    // Sends the draft that was kept, "typed meanwhile", which makes that the blocked text.
    TestSupport::runTask(h.sendDraft());
    EXPECT_TRUE(h.session->isRoomSendBlocked(u"tg"_qs, u"typed meanwhile"_qs));
    EXPECT_FALSE(h.session->isRoomSendBlocked(u"tg"_qs, u"other"_qs));
    transport->roomReplies.push_back(std::make_exception_ptr(RoomMessageSendError::rejected(u"No."_qs)));
    h.setDraft(u"other"_qs);
    TestSupport::runTask(h.sendDraft());
    EXPECT_FALSE(h.session->isRoomSendBlocked(u"tg"_qs, u"other"_qs));

    // The accepted one is retired by its frame; the others stay until dismissed.
    h.applyFrames(
        {{{"kind", "message"}, {"threadId", "tg"}, {"message", messageJson("rm-1", "user", "text", 9)}}});
    // Three entries were made: "first" accepted, "typed meanwhile" unknown and "other" rejected.
    // The frame for rm-1 retires the first, which leaves two.
    ASSERT_EQ(h.session->pendingRoomSends().size(), 2);
    // Loops over a copy, because each dismissal removes an entry from the session's own list.
    for (const auto &send : QList<PendingRoomSend>(h.session->pendingRoomSends()))
        h.session->dismissRoomSend(send.id);
    EXPECT_TRUE(h.session->pendingRoomSends().isEmpty());

    // A session without room messaging refuses without a request.
    Harness plain;
    plain.connectLive();
    plain.window->setSelectedThreadId(u"tg"_qs);
    plain.setDraft(u"hi"_qs);
    TestSupport::runTask(plain.sendDraft());
    // The refusal still makes an entry, so the reason is visible in the room, and the draft is
    // kept as with other rejections.
    EXPECT_EQ(plain.session->pendingRoomSends()[0].status,
              RoomSendStatus::rejected(
                  u"Room messaging isn't available in this session. Your draft is still here."_qs));
    EXPECT_EQ(plain.draft(), u"hi"_qs);
}

// ---- Rooms, agents and teammate settings ------------------------------------------------------------------

template <typename T> RoomManagementError managementError(QCoro::Task<T> task)
{
    // Runs the task to its end and hands back the error as a value, so tests can compare it. Other
    // exception types are not caught here and make the test fail through GoogleTest.
    try {
        TestSupport::runTask(std::move(task));
    } catch (const RoomManagementError &error) {
        return error;
    }
    ADD_FAILURE() << "expected a management error";
    // Reached only when nothing was thrown. The failure is already recorded, and this value lets
    // the caller's comparison finish.
    return RoomManagementError::failed(u"none"_qs);
}

// Creating a room with a goal takes two requests, and the second may fail after the room exists.
// The result therefore carries a warning instead of an error, since an error would invite the user
// to create the room again.
TEST(LiveSessionManagement, roomsWithGoalWarningsAndDeletion)
{
    Harness h;
    auto transport = std::make_shared<FakeManagingTransport>();
    h.connectLive(fleetWithMessages(), transport);
    transport->nextRoom = room("g9", "t9", {{"memberIds", {"b1", "b2"}}});

    // One member is too few, and this is found before a request is made; the empty call list after
    // it confirms that.
    EXPECT_EQ(managementError(h.session->createRoom({u"Team"_qs, {}, {u"b1"_qs}})),
              RoomManagementError::invalid(u"Choose at least 2 agents."_qs));
    EXPECT_TRUE(transport->calls.isEmpty());

    // Created, but the goal was refused: the room still counts, selected and first in its list.
    transport->failures = {nullptr, std::make_exception_ptr(TarselTransportError::server(500))};
    const RoomCreation created =
        TestSupport::runTask(h.session->createRoom({u" Team "_qs, u" Ship it "_qs, {u"b1"_qs, u"b2"_qs}}));
    // The entries in `failures` are used up one per request, and a null one lets its request
    // through: the creation succeeds and the goal update gets the 500. Name and goal are sent
    // trimmed.
    EXPECT_EQ(transport->calls,
              QStringList({u"createRoom Team b1,b2"_qs, u"updateRoom g9 {\"bulletin\":\"Ship it\"}"_qs}));
    EXPECT_EQ(created.goalWarning,
              u"The group was created, but its goal wasn't saved. The server answered with an "
              u"error (500). Open the group's settings to try again."_qs);
    EXPECT_EQ(h.session->fleet().groups.first().id, u"g9"_qs);
    EXPECT_EQ(h.window->selectedThreadId(), u"t9"_qs);
    // The new room has a transcript at once, though empty so far, so the window can show the
    // thread before the first message.
    EXPECT_TRUE(h.session->hasTranscript(u"t9"_qs));

    // An unchanged draft sends nothing.
    transport->calls.clear();
    // The draft is made from the room as the session holds it, so no field differs. The held room
    // is returned as the result, without asking the server.
    const ZuzodozizOrir::Room same = TestSupport::runTask(
        h.session->updateRoom(u"g9"_qs, RoomDraft::fromRoom(h.session->fleet().groups.first())));
    EXPECT_EQ(same.id, u"g9"_qs);
    EXPECT_TRUE(transport->calls.isEmpty());
    EXPECT_EQ(managementError(h.session->updateRoom(u"nope"_qs, {})),
              RoomManagementError::invalid(u"This group no longer exists."_qs));

    // Deleting the selected room selects the first teammate.
    TestSupport::runTask(h.session->deleteRoom(u"g9"_qs));
    EXPECT_EQ(h.window->selectedThreadId(), u"t1"_qs);
    EXPECT_FALSE(h.session->hasTranscript(u"t9"_qs));
    // g9 is gone and g1 remains.
    EXPECT_EQ(h.session->fleet().groups.size(), 1);

    // A network failure, then a session without the capability.
    transport->failures = {std::make_exception_ptr(std::runtime_error("offline"))};
    // It is not known whether the deletion reached the server, so the sentence sends the user to
    // the sidebar first.
    EXPECT_EQ(managementError(h.session->deleteRoom(u"g1"_qs)),
              RoomManagementError::failed(
                  u"Could not reach the server. Check the sidebar before trying again."_qs));
    Harness plain;
    plain.connectLive();
    // A plain fake offers no management part, and that is reported as an error of its own kind,
    // apart from a failed request.
    EXPECT_EQ(managementError(plain.session->deleteRoom(u"g1"_qs)), RoomManagementError::unavailable());
}

// Naming a new agent is a second request after its creation. If it fails the agent is kept under
// the name the server gave it, and the caller gets a warning.
TEST(LiveSessionManagement, agentsWithNameWarnings)
{
    Harness h;
    auto transport = std::make_shared<FakeManagingTransport>();
    h.connectLive(fleetWithMessages(), transport);
    transport->nextBot = bot("b9", "t9", {{"name", "Scout"}});

    // A name of 101 characters is refused before a request is made, as the exact call list further
    // down shows.
    EXPECT_EQ(managementError(h.session->createAgent(QString(101, u'n'))),
              RoomManagementError::invalid(u"Keep the name under 100 characters."_qs));
    transport->failures = {nullptr, std::make_exception_ptr(TarselTransportError::server(409, u"Taken."_qs))};
    const AgentCreation created = TestSupport::runTask(h.session->createAgent(u" Ada "_qs));
    EXPECT_EQ(transport->calls, QStringList({u"createAgent"_qs, u"renameAgent b9 Ada"_qs}));
    // Scout is the name in the server's reply and Ada the one asked for; the server's own words
    // end the sentence.
    EXPECT_EQ(created.nameWarning, u"Scout is ready, but the name Ada wasn't saved. Taken."_qs);
    // New agents are put at the head of the list, and the window moves to their thread.
    EXPECT_EQ(h.session->fleet().bots.first().id, u"b9"_qs);
    EXPECT_EQ(h.window->selectedThreadId(), u"t9"_qs);

    transport->nextBot = bot("b10", "t10", {{"name", "Scout"}});
    auto creating = h.session->createAgent(QString());
    const AgentCreation plain = TestSupport::runTask(std::move(creating));
    EXPECT_FALSE(plain.nameWarning);
    // With an empty name the creation is the last call, so nothing was renamed and there is
    // nothing to warn about.
    EXPECT_EQ(transport->calls.last(), u"createAgent"_qs) << "an empty name is no rename";
}

// An update compares the draft as it was opened with the draft as edited and sends the difference.
// Settings changed elsewhere in the meantime are thus not overwritten by fields the user did not
// touch.
TEST(LiveSessionManagement, teammateSettingsAndDeletion)
{
    Harness h;
    auto transport = std::make_shared<FakeManagingTransport>();
    h.connectLive(fleetWithMessages(), transport);

    const BotSettingsDraft opened = BotSettingsDraft::fromBot(h.session->fleet().bots[1]);
    // The result is empty when there was nothing to send, which tells the caller apart from a
    // saved change.
    EXPECT_FALSE(TestSupport::runTask(h.session->updateBot(u"b2"_qs, opened, opened)));
    EXPECT_TRUE(transport->calls.isEmpty()) << "no change, no request";

    BotSettingsDraft edited = opened;
    edited.model = u"m2"_qs;
    transport->nextBot = bot("b2", "t2", {{"name", "Renamed"}});
    const auto updated = TestSupport::runTask(h.session->updateBot(u"b2"_qs, opened, edited));
    ASSERT_TRUE(updated);
    // Only the model was edited, yet the instance id goes with it, because the two form one value
    // on the server's side.
    EXPECT_EQ(transport->lastChanges,
              (nlohmann::json{{"modelSelection", {{"instanceId", "i"}, {"model", "m2"}}}}));
    EXPECT_EQ(h.session->fleet().bots[1].name, u"Renamed"_qs) << "in place";
    // The reply's teammate has no page, which means "not told" and not "empty", so the 3 messages
    // stay.
    EXPECT_EQ(h.session->transcript(u"t2"_qs).size(), 3) << "a reply without messages keeps the transcript";

    edited.name = u" "_qs;
    // The blank name is checked in the edited draft before sending, although the model change in
    // it would be valid.
    EXPECT_EQ(managementError(h.session->updateBot(u"b2"_qs, opened, edited)),
              RoomManagementError::invalid(u"Give this teammate a name."_qs));

    // A refused deletion changes nothing; deleting the selected teammate selects the next one, then a room.
    transport->failures = {std::make_exception_ptr(TarselTransportError::server(403, u"Not yours."_qs))};
    EXPECT_EQ(managementError(h.session->deleteBot(u"b1"_qs)), RoomManagementError::failed(u"Not yours."_qs));
    // The teammate is taken out after the server agrees, so a 403 leaves both in place.
    EXPECT_EQ(h.session->fleet().bots.size(), 2);
    TestSupport::runTask(h.session->deleteBot(u"b1"_qs));
    // The window was on t1. With b1 gone the first remaining teammate follows, and after b2 the
    // room's thread, as no teammate is left.
    EXPECT_EQ(h.window->selectedThreadId(), u"t2"_qs);
    EXPECT_FALSE(h.session->hasTranscript(u"t1"_qs));
    h.window->setSelectedThreadId(u"t2"_qs);
    TestSupport::runTask(h.session->deleteBot(u"b2"_qs));
    EXPECT_EQ(h.window->selectedThreadId(), u"tg"_qs);
    TestSupport::runTask(h.session->deleteBot(u"unknown"_qs));
    // The local fleet may be out of date, so an id it does not know is no reason to skip the
    // request.
    EXPECT_EQ(transport->calls.last(), u"deleteBot unknown"_qs) << "still asked of the server";
}

// A reading belongs to the connection that started it. Its text is stored only if that connection
// is still the current one.
TEST(LiveSessionManagement, memoryTextIsFencedByTheGeneration)
{
    Harness h;
    h.connectLive();
    TestSupport::runTask(h.session->loadMemory(u"b1"_qs));
    EXPECT_EQ(h.session->memoryText().value(u"b1"_qs), u"memory of b1"_qs);

    // A text that arrives after a disconnect does not come back.
    h.connectLive();
    // Set on the second connection, whose fake is new; the first reading above ran without a gate.
    h.transport().memoryGate = Gate{};
    auto reading = h.session->loadMemory(u"b2"_qs);
    auto &transport = h.transport();
    h.session->disconnect();
    transport.memoryGate->open();
    TestSupport::runTask(std::move(reading));
    // An empty table also shows that b1's text from the first connection was not carried along.
    EXPECT_TRUE(h.session->memoryText().isEmpty());
}

// ---- Draft, attachments and reveal -----------------------------------------------------------------------

TEST(LiveSessionComposer, prepareDraftCanSendAndReveal)
{
    Harness h;
    h.connectLive();
    // Blank text is ignored as a whole, so it does not reach the draft.
    h.window->prepareDraft(u"  \n"_qs, u"b2"_qs);
    EXPECT_TRUE(h.draft().isEmpty());
    EXPECT_FALSE(h.window->canSendDraft(h.shown()));
    h.window->setDraft(u"t2"_qs, u"  first  "_qs);
    h.window->prepareDraft(u" second \n"_qs, u"b2"_qs);
    // Both parts are trimmed before they are joined by a blank line: "  first  " and " second \n"
    // become "first\n\nsecond".
    EXPECT_EQ(h.draft(), u"first\n\nsecond"_qs);
    EXPECT_EQ(h.window->selectedThreadId(), u"t2"_qs);
    ASSERT_TRUE(h.window->revealRequest());
    // A copy, since the next request replaces the one held by the window.
    const RevealRequest first = *h.window->revealRequest();
    h.window->reveal(u"t2"_qs, std::nullopt);
    // Both requests can name the same thread, so they need something that differs; otherwise
    // asking for the thread again would look like no change.
    EXPECT_NE(*h.window->revealRequest(), first) << "each request is new";
    EXPECT_EQ(h.window->revealRequest()->threadId, u"t2"_qs);

    h.setDraft(u"  "_qs);
    h.window->attachPaste(h.shown(), u"x"_qs);
    // The text is blank, so the attachment alone makes the draft sendable.
    EXPECT_TRUE(h.window->canSendDraft(h.shown()));
    // Attachment ids are upper-case, unlike the lower-case intent ids of sends, so the two must
    // not be compared or built by the same helper without care for this.
    EXPECT_EQ(h.attachments()[0].id, h.attachments()[0].id.toUpper());
    EXPECT_EQ(h.attachments()[0].id.size(), 36);
}

// Sorts files by what can be done with them: readable text becomes a paste, an image is uploaded,
// and another file is attached by its path when the server is local. A file that fails adds a
// sentence to the notice and does not stop the ones after it.
TEST(LiveSessionComposer, attachFilesWithLimitsAndNotices)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Writes a file into the temporary directory and returns its path. The file is closed on
    // return, when the local `QFile` goes out of scope, so its bytes are on disk before they are
    // read.
    auto write = [&](const QString &name, const QByteArray &bytes) {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    };
    const QString notes = write(u"notes.md"_qs, "line one\nline two");
    // The length is given because of the zero byte in third place; without it the array would end
    // there. The first two bytes cannot occur in UTF-8, so the text check fails despite the file's
    // ending.
    const QString binary = write(u"bad.txt"_qs, QByteArray("\xff\xfe\x00oops", 7));
    // The content is no real picture, so the type in the upload call must come from the file name.
    // The 64 bytes return as the size in the checks.
    const QString image = write(u"shot.png"_qs, QByteArray(64, 'p'));
    const QString archive = write(u"bundle.zip"_qs, "PK");

    Harness h;
    auto transport = std::make_shared<FakeManagingTransport>();
    h.connectLive(fleetWithMessages(), transport);
    transport->failures = {nullptr,
                           std::make_exception_ptr(TarselTransportError::server(413, u"Too big."_qs)),
                           std::make_exception_ptr(std::runtime_error("offline"))};
    // Six paths give three attachments: the notes, the first upload and the archive. The text file
    // is unreadable, and the second and third uploads meet the queued 413 and the offline error.
    TestSupport::runTask(h.window->attach(h.shown(), {notes, binary, image, image, image, archive}));
    const auto &attachments = h.attachments();
    ASSERT_EQ(attachments.size(), 3);
    EXPECT_EQ(attachments[0].content,
              (ComposerAttachment::Content{ComposerAttachment::Paste{u"line one\nline two"_qs}}));
    const auto *uploaded = std::get_if<ComposerAttachment::Image>(&attachments[1].content);
    ASSERT_TRUE(uploaded);
    EXPECT_EQ(uploaded->name, u"shot.png"_qs);
    EXPECT_EQ(uploaded->size, 64);
    EXPECT_TRUE(std::holds_alternative<ComposerAttachment::File>(attachments[2].content))
        << "a local server reads paths";
    // The repeated image is uploaded three times: paths are not compared with one another, and a
    // failure does not end the series.
    EXPECT_EQ(transport->calls,
              QStringList({u"upload image/png 64"_qs, u"upload image/png 64"_qs, u"upload image/png 64"_qs}));
    // The sentences follow the order of the files. A refusal quotes the server, while a lost
    // connection gives advice of its own.
    EXPECT_EQ(h.attachmentNotice(), u"bad.txt isn\u2019t readable text. shot.png didn\u2019t "
                                    u"upload. Too big. shot.png didn\u2019t upload. "
                                    u"Check the connection and try again."_qs);

    // Twelve more: the composer fills up to ten and says so once; a good attach then clears nothing older.
    QList<QString> many;
    for (int i = 0; i < 12; ++i)
        many.append(archive);
    TestSupport::runTask(h.window->attach(h.shown(), many));
    // Three attachments were there, so seven of the twelve fit and five are left out, with one
    // sentence for all of them.
    EXPECT_EQ(h.attachments().size(), 10);
    // The notice of this call replaces the one from the call before.
    EXPECT_EQ(h.attachmentNotice(), u"Up to 10 attachments per message."_qs);
    h.window->removeAttachment(h.shown(), h.attachments().first().id);
    EXPECT_EQ(h.attachments().size(), 9);
    h.window->dismissAttachmentNotice(h.shown());
    EXPECT_FALSE(h.attachmentNotice());

    // A session that cannot upload.
    Harness plain;
    plain.connectLive();
    TestSupport::runTask(plain.window->attach(plain.shown(), {image}));
    // A plain fake has no upload part, so the image is reported as unreadable and is not attached.
    EXPECT_EQ(plain.attachmentNotice(), u"shot.png couldn\u2019t be read."_qs);
}

// Pending cards give one entry for a teammate at most here, the newest card that has no answer. A
// placement change sends only what differs from the current placement.
TEST(LiveSessionComposer, sidebarPlacementAndPendingCards)
{
    Harness h;
    auto transport = std::make_shared<FakeManagingTransport>();
    Fleet fleet = fleetWithMessages();
    fleet.bots[1] = bot("b2", "t2", {{"pinned", true}});
    fleet.bots[0].messages =
        QList<Message>{card("c1", "r1"), message("m", "bot", "text", 11), card("c2", "r2"),
                       StoreFixtures::approval("c3", 12, "r3",
                                               {{"card",
                                                 {{"title", "Done"},
                                                  {"subtitle", ""},
                                                  {"options", {"Allow"}},
                                                  {"requestId", "r3"},
                                                  {"answered", "Allow"}}}})};
    h.connectLive(fleet, transport);

    const auto cards = h.session->pendingCards();
    // b1 has three cards. c3 is the newest but carries an answer, so it is passed over, and c2 is
    // taken before the older c1.
    ASSERT_EQ(cards.size(), 1);
    EXPECT_EQ(cards[0].bot.id, u"b1"_qs);
    EXPECT_EQ(cards[0].message.id, u"c2"_qs) << "the newest card still waiting";

    transport->nextBot = bot("b1", "t1", {{"pinned", true}});
    const auto before = TestSupport::runTask(h.session->setSidebarPlacement(u"b1"_qs, true, std::nullopt));
    // The second flag was left out of the call, so it is left out of the request too and keeps its
    // value on the server.
    EXPECT_EQ(transport->lastChanges, (nlohmann::json{{"pinned", true}}));
    // The result is the placement before the change, which is what a caller needs to undo it.
    EXPECT_EQ(before, (SidebarPlacement{u"b1"_qs, false, false}));
    transport->calls.clear();
    // b2 is pinned already and "nobody" is not in the fleet. Both give an empty result and no
    // request.
    EXPECT_FALSE(TestSupport::runTask(h.session->setSidebarPlacement(u"b2"_qs, true, std::nullopt)));
    EXPECT_FALSE(TestSupport::runTask(h.session->setSidebarPlacement(u"nobody"_qs, true, true)));
    EXPECT_TRUE(transport->calls.isEmpty());
}

// ---- The account's bot index ------------------------------------------------------------------------------

TEST(LiveSessionAccountRoster, uploadsOnlyWithConsentAndEachWriteOnce)
{
    const Fleet three{{bot("b1", "t1"), bot("b2", "t2"), bot("b3", "t3"), bot("h", "th", {{"hidden", true}})},
                      {}};

    // Unset: the index is read, the offer shows, nothing is written.
    Harness h;
    h.connectLive(three);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return h.transport().accountRosterReads == 1; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(h.session->rosterConsent(), AccountRosterConsent::unset);
    // The roster holds four teammates, and one of them is hidden.
    EXPECT_EQ(h.session->rosterUploadCount(), 3) << "the hidden teammate is not offered";
    EXPECT_TRUE(h.session->offersRosterUpload());
    // The offer alone must not send anything; the list is checked before consent is given.
    EXPECT_TRUE(h.transport().puts.isEmpty());

    // Yes: three puts, then one read, then nothing more, however often the fleet changes.
    h.transport().index.clear();
    // Starts the puts and stores the answer under the user id. The second index read below comes
    // after the puts, so waiting for it means that they are done.
    h.session->acceptRosterUpload();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return h.transport().accountRosterReads == 2; }));
    QStringList put;
    for (const auto &record : h.transport().puts)
        put.append(record.botId);
    EXPECT_EQ(put, QStringList({u"b1"_qs, u"b2"_qs, u"b3"_qs}));
    // Comes from the harness's fixed clock, in UTC and with milliseconds.
    EXPECT_EQ(h.transport().puts.first().updatedAt, u"2026-12-14T01:02:03.000Z"_qs);
    // The same roster again is a change that could trigger an upload; the three earlier writes
    // must be enough.
    h.session->applyRoster(three);
    QCoreApplication::processEvents();
    EXPECT_EQ(h.transport().puts.size(), 3) << "a refused or unseen write is not repeated";
    // Read from the storage and not from the session, to show that the answer outlives it.
    EXPECT_EQ(AccountRosterConsentStore::read(*h.consent, u"u1"_qs), AccountRosterConsent::yes);

    // A teammate deleted here that the index lists: one delete with the stamp, not repeated.
    for (const auto &record : h.transport().puts)
        h.transport().index.append(record);
    h.transport().accountRosterReplies.push_back(h.transport().index);
    // The session knows the index from its last read, so it has to read again before it can tell
    // that b2 is listed there. The reply was queued above, and the ping causes the read.
    h.applyFrames({{{"kind", "account.change"}, {"ping", ping("bot-index", nullptr)}}});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return h.transport().accountRosterReads == 3; }));
    h.applyFrames({{{"kind", "bot.deleted"}, {"botId", "b2"}}});
    QCoreApplication::processEvents();
    // A delete is sent because b2 left the fleet while the index still listed it. b1 and b3 are
    // untouched.
    ASSERT_EQ(h.transport().deletes.size(), 1);
    EXPECT_EQ(h.transport().deletes[0], std::make_pair(u"b2"_qs, u"2026-12-14T01:02:03.000Z"_qs));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return h.transport().accountRosterReads == 4; }));
    h.session->applyRoster(h.session->fleet());
    QCoreApplication::processEvents();
    // Checked after one more roster and another index read, both of which could lead to the same
    // delete again.
    EXPECT_EQ(h.transport().deletes.size(), 1);

    // No: kept for the user id; the next connection starts from it and writes nothing.
    Harness declined;
    declined.connectLive(three);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return declined.transport().accountRosterReads == 1; }));
    declined.session->declineRosterUpload();
    EXPECT_FALSE(declined.session->offersRosterUpload());
    // A second connection in the same harness, so it shares the consent storage in which the
    // refusal was kept.
    declined.connectLive(three);
    EXPECT_EQ(declined.session->rosterConsent(), AccountRosterConsent::no);
    // The count starts at 1 again because this connection has a new fake. The index is read in
    // spite of the refusal, since that concerns writing.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return declined.transport().accountRosterReads == 1; }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(declined.transport().puts.isEmpty());
}

// While a read is running, further pings only leave a mark that one more is due. The read under
// way may have missed their changes, so one must follow, but one is enough for all of them.
TEST(LiveSessionAccountRoster, burstsOfPingsDuringAReadBecomeOneMoreRead)
{
    Harness h;
    auto transport = std::make_shared<FakeSessionTransport>();
    // Set before the connect, because the first index read starts with it.
    transport->accountRosterGate = Gate{};
    h.connectLive(fleetWithMessages(), transport);
    ASSERT_EQ(transport->accountRosterReads, 1);
    h.applyFrames({{{"kind", "account.change"}, {"ping", ping("bot-index", nullptr)}},
                   {{"kind", "account.change"}, {"ping", ping("bot-index", nullptr)}},
                   {{"kind", "account.change"}, {"ping", ping("bot-index", nullptr)}}});
    // Three pings have been handled and none has started a read beside the one at the gate.
    EXPECT_EQ(transport->accountRosterReads, 1);
    transport->accountRosterGate->open();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return transport->accountRosterReads == 2; }));
    // Two further turns give a wrongly queued third read time to appear.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(transport->accountRosterReads, 2);

    // The index lists teammates of other devices; after sign-out nothing is left.
    transport->accountRosterReplies.push_back(ZuzodozizOrir::AccountRosterUnavailable::notSupported);
    h.applyFrames({{{"kind", "account.change"}, {"ping", ping("bot-index", nullptr)}}});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return transport->accountRosterReads == 3; }));
    QCoreApplication::processEvents();
    EXPECT_FALSE(h.session->offersRosterUpload()) << "a server without the index offers no upload";
    h.session->disconnect();
    EXPECT_TRUE(h.session->accountBots().isEmpty());
    EXPECT_TRUE(h.session->botFileConflicts().isEmpty());
}

} // namespace

namespace {

// A server whose sessions each come with a root of their own, as a real server's do.
class RootedTransport : public FakeSessionTransport {
public:
    // Makes a new root at each call, and the harness calls it once for a connect, so two sign-ins
    // to the same account still differ by their roots.
    SessionContracts contracts() override
    {
        SessionContracts contracts = FakeSessionTransport::contracts();
        contracts.root = std::make_shared<SessionRoot>(account());
        return contracts;
    }
};

} // namespace

// Each turn in which the session changed is told once, after its notices, and a turn that begins another
// signed-in session says so: a sign-in, another account, a reconnect of the same account with a new root in
// one turn, a sign-out. Turns within one session say it is the same.
TEST(LiveSessionTurns, tellEachTurnAndWhichBeginsAnotherSession)
{
    // `turns` is declared after the harness and so is destroyed before the session it observes.
    Harness h;
    SessionTurns turns(h.session.get());
    // One entry per turn, true when the turn begins another session. The tests below check the
    // order and the number of true entries.
    QList<bool> told;
    QObject::connect(&turns, &SessionTurns::turn, [&](bool newSession) { told << newSession; });
    const auto settle = [] {
        // A turn is told after its changes, so a single pass of the event loop may be too early;
        // three leave room for what follows on from it.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    };
    // Connects (disconnecting first, in the same turn) and returns what the turns told until it was live.
    const auto signIn = [&](const char *origin, bool rooted) {
        // Clears what earlier steps have left, so the returned list covers this sign-in alone.
        told.clear();
        std::shared_ptr<FakeSessionTransport> transport =
            rooted ? std::make_shared<RootedTransport>() : std::make_shared<FakeSessionTransport>();
        transport->rosterReplies.push_back(fleetWithMessages());
        h.nextTransports.push_back(transport);
        h.session->connect(account(origin));
        EXPECT_TRUE(TestSupport::waitUntil([&] { return !transport->streams.empty(); }));
        // After the stream is open some turns may still be untold, and these must be in the list
        // before it is copied.
        settle();
        return told;
    };
    const char *const first = "http://127.0.0.1:3000";
    const char *const second = "http://127.0.0.1:3001";

    QList<bool> seen = signIn(first, false);
    ASSERT_FALSE(seen.isEmpty());
    EXPECT_TRUE(seen.first()) << "signed in";
    // Becoming live takes more than the first turn may show, but the turns after it belong to the
    // same session and must not say that it is new again.
    EXPECT_EQ(seen.count(true), 1);

    told.clear();
    h.applyFrames({{{"kind", "bot"}, {"bot", bot("b1", "t1", {{"busy", true}}).toJson()}}});
    settle();
    // One frame makes one change in one turn, which is told once and as the same session.
    EXPECT_EQ(told, QList<bool>{false}) << "one turn of the same session";

    seen = signIn(second, false);
    ASSERT_FALSE(seen.isEmpty());
    // The two origins differ only in their port, which is enough to make another account.
    EXPECT_TRUE(seen.first()) << "another account, neither with a root";
    EXPECT_EQ(seen.count(true), 1);

    // Prepares a signed-in session with a root. Its own result is not checked, since the next
    // sign-in is the one that repeats the account.
    signIn(second, true);
    seen = signIn(second, true);
    ASSERT_FALSE(seen.isEmpty());
    // The disconnect and the connect fall into one turn, so an observer sees the same account
    // before and after it; the root is what tells the sessions apart.
    EXPECT_TRUE(seen.first()) << "the same account, a new root";
    EXPECT_EQ(seen.count(true), 1);

    told.clear();
    h.session->disconnect();
    settle();
    // Signing out counts as a new session too, so that listeners let go of what they hold for the
    // old one.
    EXPECT_EQ(told, QList<bool>{true}) << "signed out";
}
