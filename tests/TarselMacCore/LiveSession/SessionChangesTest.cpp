// Keyed change notices: what changed reaches only the subscribers of that thread, teammate or room, once
// per turn of the event loop with every flag of the turn.
#include "TarselMacCore/LiveSession/FakeSessionTransport.h"
#include "TarselMacCore/Shell/LiveWindowState.h"

#include "TarselMacCore/LiveSession/LiveSessionModel.h"
#include "TarselMacCore/LiveSession/SessionChanges.h"
#include "ZuzodozizOrir/Store/StoreFixtures.h"
#include "support/TaskRunner.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace {

using namespace TarselMacCore;
using namespace LiveSessionFakes;
using nlohmann::json;
using StoreFixtures::bot;
using StoreFixtures::messageJson;
using StoreFixtures::room;
using ZuzodozizOrir::Fleet;
using Flag = SessionChanges::Flag;
using Flags = SessionChanges::Flags;
using Entity = SessionChanges::Entity;

// Every notice a subscriber heard, in order.
struct Heard {
    // One entry per delivery, so the size counts how often the subscriber was called, not how many
    // changes were noted.
    QList<Flags> notices;
    // Joins the flags of every notice so far, for tests where a change may be spread over several
    // notices. With no notices the result is empty, so a testFlag check on it is false.
    Flags all() const
    {
        Flags flags;
        for (Flags f : notices)
            flags |= f;
        return flags;
    }
};

TEST(SessionChanges, coalescedPerTurnAndDeliveredOnlyToTheEntitysSubscribers)
{
    SessionChanges changes;
    QObject context;
    Heard a, b, teammateA;
    // The lambdas hold references to locals, which is fine because delivery needs the event loop
    // and it runs only inside this test body.
    changes.subscribe(Entity::thread, u"A"_qs, &context, [&](Flags f) { a.notices.append(f); });
    changes.subscribe(Entity::thread, u"B"_qs, &context, [&](Flags f) { b.notices.append(f); });
    // A teammate with the same id as a thread is another entity.
    changes.subscribe(Entity::teammate, u"A"_qs, &context, [&](Flags f) { teammateA.notices.append(f); });
    int any = 0;
    QObject::connect(&changes, &SessionChanges::anyChanged, [&] { ++any; });

    // Twenty notes of one flag and one of another make 21 calls, which must end as a single notice
    // carrying two flags.
    for (int i = 0; i < 20; ++i)
        changes.noteThread(u"A"_qs, Flag::Transcript);
    changes.noteThread(u"A"_qs, Flag::PendingSends);
    // The flags noted so far can be read before delivery, which shows they are merged when noted.
    EXPECT_EQ(changes.pending(Entity::thread, u"A"_qs), Flag::Transcript | Flag::PendingSends);
    EXPECT_TRUE(a.notices.isEmpty()) << "nothing before the next turn";
    QCoreApplication::processEvents();
    // ASSERT rather than EXPECT, because the next line indexes the list.
    ASSERT_EQ(a.notices.size(), 1);
    EXPECT_EQ(a.notices[0], Flag::Transcript | Flag::PendingSends);
    EXPECT_TRUE(b.notices.isEmpty());
    EXPECT_TRUE(teammateA.notices.isEmpty());
    EXPECT_EQ(any, 1);

    // The next turn is a notice of its own; an ended subscription and a destroyed context hear nothing.
    const int ended = changes.subscribe(Entity::thread, u"B"_qs, nullptr, [&](Flags) { ADD_FAILURE(); });
    // This subscription has a null context, so no object's lifetime ends it and only its id can.
    changes.unsubscribe(ended);
    {
        // The scope closes before B is noted below, so the context is already gone when the notice
        // is delivered.
        QObject shortLived;
        changes.subscribe(Entity::thread, u"B"_qs, &shortLived, [&](Flags) { ADD_FAILURE(); });
    }
    changes.noteThread(u"B"_qs, Flag::Approval);
    changes.noteTeammate(u"A"_qs, Flag::Stop);
    QCoreApplication::processEvents();
    // Still the one notice from the first turn: the note on teammate A must not reach thread A,
    // although the ids match.
    EXPECT_EQ(a.notices.size(), 1);
    ASSERT_EQ(b.notices.size(), 1);
    EXPECT_EQ(b.notices[0], Flags(Flag::Approval));
    ASSERT_EQ(teammateA.notices.size(), 1);
    EXPECT_EQ(teammateA.notices[0], Flags(Flag::Stop));
    // Two entities changed in this turn, yet the count goes from 1 to 2: anyChanged fires once per
    // turn, not once per entity.
    EXPECT_EQ(any, 2);

    // A turn without changes delivers nothing at all.
    QCoreApplication::processEvents();
    EXPECT_EQ(any, 2);
}

// A session connected to a fake transport, with teammates b1 on thread A and b2 on thread B, and
// room g1. Members are destroyed in reverse order, so views goes before the session and takes the
// subscriptions with it.
struct LiveHarness {
    std::shared_ptr<FakeManagingTransport> transport = std::make_shared<FakeManagingTransport>();
    ManualSleeper sleeper;
    std::unique_ptr<LiveSessionModel> session;
    QObject views;

    LiveHarness()
    {
        LiveSessionModel::Collaborators collaborators;
        // The lambda captures this, so a harness must stay where it was built and not be copied or
        // moved.
        collaborators.makeTransport = [this](const ZerezuvAccount &) { return transport->contracts(); };
        collaborators.sleep = sleeper.sleeper();
        session = std::make_unique<LiveSessionModel>(std::move(collaborators));
        // Queued before connect, because connecting is what reads the roster.
        transport->rosterReplies.push_back(
            Fleet{{bot("b1", "A"), bot("b2", "B", {{"busy", true}})}, {room("g1", "G")}});
        session->connect(ZerezuvAccount{u"http://127.0.0.1:3000"_qs, u"c"_qs, u"v"_qs, std::nullopt});
        // frames() uses the last stream, so one must exist before a test sends anything. A
        // constructor cannot use ASSERT, so a failure here is recorded and the test goes on.
        EXPECT_TRUE(TestSupport::waitUntil([&] { return !transport->streams.empty(); }));
        // Delivers what connecting noted while nobody listens yet, so that a test's counts start
        // from zero.
        QCoreApplication::processEvents();
    }
    // Does not turn the event loop, so frames from several calls share one turn until the test
    // runs processEvents.
    void frames(std::initializer_list<json> list)
    {
        for (const json &frame : list)
            transport->streams.back()->frame(frame);
    }
    // The returned reference stays valid when more listeners are added: growing the vector moves
    // the pointers, not the Heard objects. The lambda shares ownership too, so a late notice never
    // writes to a freed one.
    Heard &listen(Entity entity, const QString &id)
    {
        auto heard = std::make_shared<Heard>();
        kept.push_back(heard);
        session->changes()->subscribe(entity, id, &views, [heard](Flags f) { heard->notices.append(f); });
        return *heard;
    }
    std::vector<std::shared_ptr<Heard>> kept;
};

// Each patch carries the whole text so far. Reusing the same id with a longer text therefore grows
// one message instead of adding more.
json patch(const char *thread, const char *id, const std::string &text)
{
    return {{"kind", "message.patch"},
            {"threadId", thread},
            {"message", messageJson(id, "bot", "text", 5, {{"text", text}})}};
}

TEST(SessionChanges, framesReachTheSubscribersOfWhatTheyChanged)
{
    LiveHarness h;
    Heard &threadA = h.listen(Entity::thread, u"A"_qs);
    Heard &threadB = h.listen(Entity::thread, u"B"_qs);
    Heard &teammate1 = h.listen(Entity::teammate, u"b1"_qs);
    Heard &teammate2 = h.listen(Entity::teammate, u"b2"_qs);
    // b3 is not in the roster yet. A subscription is keyed by id alone, so it can wait for a
    // teammate who arrives later.
    Heard &newcomer = h.listen(Entity::teammate, u"b3"_qs);
    Heard &roomG = h.listen(Entity::room, u"g1"_qs);

    // A burst of patches growing one reply: one notice for thread A in the turn, none elsewhere.
    std::string text;
    for (int i = 0; i < 25; ++i) {
        text += "word ";
        h.frames({patch("A", "r1", text)});
    }
    QCoreApplication::processEvents();
    ASSERT_EQ(threadA.notices.size(), 1);
    // Exact equality, so growing a reply must raise no flag besides Transcript.
    EXPECT_EQ(threadA.notices[0], Flags(Flag::Transcript));
    EXPECT_TRUE(threadB.notices.isEmpty());
    EXPECT_TRUE(teammate1.notices.isEmpty());
    EXPECT_TRUE(roomG.notices.isEmpty());

    // A teammate's record, a newcomer and a room going away each reach their own subscribers.
    json renamed = StoreFixtures::botJson("b2", "B");
    renamed["name"] = "Renamed";
    // All three frames go out in one turn, so each subscriber gets one notice with its own change
    // only.
    h.frames({{{"kind", "bot"}, {"bot", renamed}},
              {{"kind", "bot"}, {"bot", StoreFixtures::botJson("b3", "C")}},
              {{"kind", "group.deleted"}, {"groupId", "g1"}}});
    QCoreApplication::processEvents();
    ASSERT_EQ(teammate2.notices.size(), 1);
    EXPECT_EQ(teammate2.notices[0], Flags(Flag::Record));
    ASSERT_EQ(newcomer.notices.size(), 1);
    // testFlag leaves room for other flags that may come with an arrival, unlike the exact match
    // for the known b2 above.
    EXPECT_TRUE(newcomer.notices[0].testFlag(Flag::Added));
    ASSERT_EQ(roomG.notices.size(), 1);
    EXPECT_TRUE(roomG.notices[0].testFlag(Flag::Removed));
    EXPECT_TRUE(teammate1.notices.isEmpty());
    // The one notice is still that of the patches, so nothing in the second turn touched thread A.
    EXPECT_EQ(threadA.notices.size(), 1);
}

TEST(SessionChanges, sendsApprovalsAndStopsAreKeyedByTheirThreadOrTeammate)
{
    LiveHarness h;
    Heard &threadA = h.listen(Entity::thread, u"A"_qs);
    Heard &threadB = h.listen(Entity::thread, u"B"_qs);
    Heard &teammate1 = h.listen(Entity::teammate, u"b1"_qs);
    Heard &teammate2 = h.listen(Entity::teammate, u"b2"_qs);

    // A send to A: its pending entry is A's alone; the keystrokes before it stay in the window and notify
    // no thread.
    LiveWindowState window(h.session.get());
    window.setSelectedThreadId(u"A"_qs);
    window.setDraft(u"A"_qs, u"hello"_qs);
    QCoreApplication::processEvents();
    EXPECT_TRUE(threadA.notices.isEmpty());
    // The gate holds the send unanswered, so the test can see the notice for the pending entry
    // apart from the one for its receipt.
    h.transport->sendGate = Gate{};
    auto sending = window.send(u"A"_qs);
    QCoreApplication::processEvents();
    ASSERT_EQ(threadA.notices.size(), 1);
    EXPECT_TRUE(threadA.notices[0].testFlag(Flag::PendingSends));
    // Opened before the task is run to its end, since the send waits on this gate.
    h.transport->sendGate->open();
    TestSupport::runTask(std::move(sending));
    QCoreApplication::processEvents();
    EXPECT_EQ(threadA.notices.size(), 2) << "the receipt changed the entry";
    EXPECT_TRUE(threadB.notices.isEmpty());

    // Stopping b2 is b2's notice, while the request is out and when it is answered; b1 hears nothing.
    h.transport->stopGate = Gate{};
    auto stopping = h.session->stop(u"b2"_qs);
    QCoreApplication::processEvents();
    ASSERT_FALSE(teammate2.notices.isEmpty());
    EXPECT_TRUE(teammate2.all().testFlag(Flag::Stop));
    // The number of notices for a stop is not fixed here, so the test remembers the count and
    // later asks only for growth.
    const qsizetype whileOut = teammate2.notices.size();
    h.transport->stopGate->open();
    TestSupport::runTask(std::move(stopping));
    QCoreApplication::processEvents();
    EXPECT_GT(teammate2.notices.size(), whileOut) << "the answer changed the stop";
    EXPECT_TRUE(teammate1.notices.isEmpty());

    // An approval answer on B's card is B's notice.
    TestSupport::runTask(
        h.session->respond(u"b2"_qs, StoreFixtures::approval("c1", 3, "req-1"), u"Allow"_qs));
    QCoreApplication::processEvents();
    // The answer is given by teammate id b2, but its notice is keyed by b2's thread, B.
    EXPECT_TRUE(threadB.all().testFlag(Flag::Approval));
    EXPECT_FALSE(threadA.all().testFlag(Flag::Approval));
}

// The scope decides what the session reads again: the tests use bot-index for the account's list
// and bot for one teammate's file.
json changePing(const char *scope, const char *id)
{
    return {{"kind", "account.change"},
            {"ping",
             {{"schemaVersion", "0.1"},
              {"type", "change-ping"},
              {"scope", scope},
              {"id", id},
              {"fromDeviceId", "phone"},
              {"at", "2026-01-02T03:04:05Z"}}}};
}

TEST(SessionChanges, theAccountIndexAndFileConflictsReachTheTeammateTheyNamed)
{
    LiveHarness h;
    Heard &teammate1 = h.listen(Entity::teammate, u"b1"_qs);
    Heard &teammate2 = h.listen(Entity::teammate, u"b2"_qs);
    Heard &threadA = h.listen(Entity::thread, u"A"_qs);
    QCoreApplication::processEvents();
    // Connecting may have left notices of its own. Without clearing them, all() would mix those
    // flags into the checks below.
    teammate1.notices.clear();
    teammate2.notices.clear();

    // Another device lists b2 in the account's index.
    ZuzodozizOrir::AccountBot listed;
    listed.botId = u"b2"_qs;
    listed.name = u"B"_qs;
    listed.model = {u"unknown"_qs, u"default"_qs};
    listed.updatedAt = u"2026-12-01T00:00:00.000Z"_qs;
    h.transport->index = {listed};
    // Connecting may already have read the index, so the wait is for a higher count than this, not
    // for a fixed number.
    const int reads = h.transport->accountRosterReads;
    h.frames({changePing("bot-index", "b2")});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return h.transport->accountRosterReads > reads; }));
    // The counter proves only that the read was made. These turns let the session take in the
    // result and deliver the notice.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_TRUE(teammate2.all().testFlag(Flag::AccountIndex));
    EXPECT_FALSE(teammate1.all().testFlag(Flag::AccountIndex));

    // b1's file was changed on two devices.
    h.transport->statusReplies.push_back({true, {u"b1"_qs}});
    h.frames({changePing("bot", "b1")});
    // Waits on the session's own conflict list, so the change has been applied by the time the
    // next turn delivers it.
    ASSERT_TRUE(
        TestSupport::waitUntil([&] { return h.session->botFileConflicts() == QList<QString>{u"b1"_qs}; }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(teammate1.all().testFlag(Flag::FileConflict));
    EXPECT_FALSE(teammate2.all().testFlag(Flag::FileConflict));
    // Account changes are keyed by teammate, so thread A stays silent although it is b1's.
    EXPECT_TRUE(threadA.notices.isEmpty());

    // Signing out takes both away, each from its own teammate.
    teammate1.notices.clear();
    // Both flags were already heard above, so without clearing, the checks after disconnect would
    // pass even if signing out notified nobody.
    teammate2.notices.clear();
    h.session->disconnect();
    QCoreApplication::processEvents();
    EXPECT_TRUE(teammate1.all().testFlag(Flag::FileConflict));
    EXPECT_TRUE(teammate2.all().testFlag(Flag::AccountIndex));
}

} // namespace
