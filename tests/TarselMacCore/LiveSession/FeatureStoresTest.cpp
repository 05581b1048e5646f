// The small stores of the live session announce each change for its own thread or teammate, and only when
// something changed; the account index and teammate-file stores forget an account completely when it goes.
#include "TarselMacCore/LiveSession/FakeSessionTransport.h"

#include "TarselMacCore/LiveSession/ApprovalStore.h"
#include "TarselMacCore/LiveSession/SendStore.h"
#include "TarselMacCore/LiveSession/StopStore.h"
#include "TarselMacCore/Roster/AccountRosterConsentStore.h"
#include "TarselMacCore/Roster/AccountRosterStore.h"
#include "TarselMacCore/Roster/BotFileConflictStore.h"
#include "TarselMacCore/Roster/InMemoryRosterConsentStorage.h"
#include "support/TaskRunner.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace {

using namespace TarselMacCore;
using namespace LiveSessionFakes;
using ZuzodozizOrir::AccountBot;

// Every id a one-argument signal announced, in order.
template <typename Store, typename Signal> QStringList *record(Store &store, Signal signal)
{
    // The list lives on the heap so that the reference a test takes stays valid while the slot
    // appends to it. The connection below frees it when the store is destroyed, so a caller must
    // neither delete it nor read it after the store is gone.
    auto *heard = new QStringList;
    QObject::connect(&store, signal, &store, [heard](const QString &id) { heard->append(id); });
    QObject::connect(&store, &QObject::destroyed, [heard] { delete heard; });
    return heard;
}

// The text is fixed, so two calls with the same id, thread and state build equal entries. The
// no-change step of the send test relies on that.
PendingSend teammateSend(const char *id, const char *thread, SendStatus state)
{
    PendingSend send;
    send.id = QString::fromUtf8(id);
    send.threadId = QString::fromUtf8(thread);
    send.text = u"text"_qs;
    send.state = std::move(state);
    return send;
}

TEST(FeatureStores, sendsAreAnnouncedForTheirOwnThreadOnlyAndOnlyWhenTheyChange)
{
    SendStore store;
    // These are references to the live lists, cleared in place between steps, so each expectation
    // sees just the signals of its own step.
    QStringList &teammate = *record(store, &SendStore::teammateSendsChanged);
    QStringList &rooms = *record(store, &SendStore::roomSendsChanged);

    store.add(teammateSend("s1", "A", SendStatus::sending()));
    store.add(teammateSend("s2", "B", SendStatus::sending()));
    store.add(PendingRoomSend{u"r1"_qs, u"G"_qs, u"hi"_qs, SendStatus::sending(), std::nullopt});
    EXPECT_EQ(teammate, (QStringList{u"A"_qs, u"B"_qs}));
    EXPECT_EQ(rooms, (QStringList{u"G"_qs}));

    // The same entry again is no change; a new status of A's send is A's alone.
    teammate.clear();
    // True here although nothing is announced: the result does not report a change, so a caller
    // cannot use it to learn whether the entry differed.
    EXPECT_TRUE(store.replace(teammateSend("s1", "A", SendStatus::sending())));
    EXPECT_TRUE(teammate.isEmpty());
    store.replace(teammateSend("s1", "A", SendStatus::accepted()));
    EXPECT_EQ(teammate, (QStringList{u"A"_qs}));

    // A send still on its way cannot be dismissed, and so is not announced.
    teammate.clear();
    EXPECT_FALSE(store.dismissTeammateSend(u"s2"_qs));
    EXPECT_FALSE(store.removeTeammateSend(u"nobody"_qs));
    EXPECT_TRUE(teammate.isEmpty());

    // A reload that retires sends of two threads names each thread once (A's accepted send without a
    // message goes too); sign-out names every thread left.
    store.add(teammateSend("s3", "A", SendStatus::rejected(u"Busy right now."_qs)));
    // A second rejected send in A gives one reload several entries of the same thread to retire,
    // which is what puts the once-per-thread rule to the test.
    store.add(teammateSend("s4", "A", SendStatus::rejected(u"Busy right now."_qs)));
    store.add(teammateSend("s5", "C", SendStatus::rejected(u"Busy right now."_qs)));
    teammate.clear();
    // The predicate answers false for whatever it is asked, so no send counts as having its
    // message. Before the call A holds s1, s3 and s4, B holds s2 and C holds s5; afterwards s2
    // alone is left, because it is still sending.
    store.reloaded([](const QString &) { return false; });
    EXPECT_EQ(teammate, (QStringList{u"A"_qs, u"C"_qs}));
    teammate.clear();
    rooms.clear();
    store.clear();
    EXPECT_EQ(teammate, (QStringList{u"B"_qs})) << "only B's send, still on its way, was left";
    EXPECT_EQ(rooms, (QStringList{u"G"_qs}));
    // The list is not cleared before this second call, so the size of 1 is still B's entry from
    // the first one.
    store.clear();
    EXPECT_EQ(teammate.size(), 1) << "an empty store announces nothing";
}

TEST(FeatureStores, approvalAndStopChangesNameTheirThreadOrTeammate)
{
    ApprovalStore approvals;
    QList<std::pair<QString, QString>> answered;
    QObject::connect(&approvals, &ApprovalStore::answerChanged, &approvals,
                     [&](const QString &thread, const QString &request) {
                         answered.append({thread, request});
                     });
    // The returned attempt is the handle that setState takes later, so both are kept. They differ
    // in teammate, request and thread, which lets the expected pairs show whose answer changed.
    const ApprovalAttempt onA =
        approvals.record({u"b1"_qs, u"req-1"_qs, u"A"_qs, u"Run"_qs, u"allow"_qs, {}});
    const ApprovalAttempt onB =
        approvals.record({u"b2"_qs, u"req-2"_qs, u"B"_qs, u"Run"_qs, u"allow"_qs, {}});
    EXPECT_TRUE(answered.isEmpty()) << "recording an attempt is not an answer yet";
    approvals.setState(onA, {ApprovalResponseState::Kind::sending, {}});
    // Setting the same state again must be silent: three setState calls yield two pairs, one for A
    // and one for B.
    approvals.setState(onA, {ApprovalResponseState::Kind::sending, {}});
    approvals.setState(onB, {ApprovalResponseState::Kind::answered, u"allowed-once"_qs});
    EXPECT_EQ(answered, (QList<std::pair<QString, QString>>{{u"A"_qs, u"req-1"_qs}, {u"B"_qs, u"req-2"_qs}}));
    answered.clear();
    approvals.clear();
    // Clearing announces both attempts, the one still sending as well as the answered one.
    EXPECT_EQ(answered.size(), 2);

    StopStore stops;
    QStringList &stopped = *record(stops, &StopStore::changed);
    // Of the calls that follow, this begin and the settle of b1 are the two that announce; the
    // refused begin and the refused dismissal add nothing to the list.
    EXPECT_TRUE(stops.begin(u"b1"_qs, StopReplyOperation::stop));
    EXPECT_FALSE(stops.begin(u"b1"_qs, StopReplyOperation::stop)) << "one request per teammate";
    EXPECT_FALSE(stops.dismiss(u"b1"_qs)) << "not while the request is out";
    stops.settle(u"b1"_qs, true, std::nullopt);
    stops.settle(u"b2"_qs, true, std::nullopt);
    EXPECT_EQ(stopped, (QStringList{u"b1"_qs, u"b1"_qs})) << "b2 had nothing to settle";
}

// Model and update time are fixed, so records built for one id differ by name alone. An unchanged
// name therefore gives an equal record, and a new name is what makes the index see a change.
AccountBot indexed(const char *id, const char *name)
{
    AccountBot bot;
    bot.botId = QString::fromUtf8(id);
    bot.name = QString::fromUtf8(name);
    bot.model = {u"unknown"_qs, u"default"_qs};
    bot.updatedAt = u"2026-12-01T00:00:00.000Z"_qs;
    return bot;
}

// Joins an account index store to the fake transport, in-memory consent and a fixed clock. The
// store's callback and the signal handler both capture this harness, so it has to stay where it
// was built.
struct RosterHarness {
    std::shared_ptr<FakeSessionTransport> transport = std::make_shared<FakeSessionTransport>();
    std::shared_ptr<InMemoryRosterConsentStorage> consent = std::make_shared<InMemoryRosterConsentStorage>();
    QList<ZuzodozizOrir::IndexableBot> local;
    // The store copies the consent pointer here, so consent has to be declared above it. The local
    // teammates are read through the callback when the store asks, which lets a test fill them
    // after construction.
    AccountRosterStore store{
        {consent, [] { return QDateTime::fromMSecsSinceEpoch(0, Qt::UTC); }, [this] { return local; }}};
    QList<QStringList> announced;

    RosterHarness()
    {
        // Each signal becomes one entry holding its ids, so the size counts announcements and an
        // entry shows which teammates were named together.
        QObject::connect(&store, &AccountRosterStore::botsChanged, &store,
                         [this](const QStringList &ids) { announced.append(ids); });
    }
    // Makes one read and lets its answer reach the store. It returns void because a fatal
    // assertion can only stand in a function that returns nothing.
    void readOnce()
    {
        // Taken before refresh, since a read that starts at once would otherwise already be in the
        // count and the wait for one more would run out.
        const int before = transport->accountRosterReads;
        store.refresh();
        ASSERT_TRUE(TestSupport::waitUntil([&] { return transport->accountRosterReads == before + 1; }));
        // The counter belongs to the transport and does not show that the store has taken the
        // reply; this round of events gives it the chance to.
        QCoreApplication::processEvents();
    }
};

TEST(FeatureStores, theAccountIndexNamesTheTeammatesWhoseRecordsChangedAndForgetsTheAccountAtClose)
{
    RosterHarness h;
    // The answer is stored before the account opens, so that open has something to find under u1.
    AccountRosterConsentStore::write(*h.consent, u"u1"_qs, AccountRosterConsent::no);
    int offers = 0;
    QObject::connect(&h.store, &AccountRosterStore::offerChanged, &h.store, [&] { ++offers; });
    // The transport is passed twice, first for reading the index and then for writing it; the
    // upload test passes null in the second place for a server that can only be read.
    h.store.open(u"u1"_qs, h.transport, h.transport);
    EXPECT_EQ(h.store.consent(), AccountRosterConsent::no);
    EXPECT_EQ(offers, 1);

    h.transport->index = {indexed("b1", "One"), indexed("b2", "Two")};
    h.readOnce();
    ASSERT_EQ(h.announced.size(), 1);
    EXPECT_EQ(h.announced[0], (QStringList{u"b1"_qs, u"b2"_qs}));
    EXPECT_TRUE(h.store.isLoaded());

    // b2 renamed, b1 unchanged, b3 new: b2 and b3 are named, b1 is not.
    h.transport->index = {indexed("b1", "One"), indexed("b2", "Second"), indexed("b3", "Three")};
    h.readOnce();
    ASSERT_EQ(h.announced.size(), 2);
    EXPECT_EQ(h.announced[1], (QStringList{u"b2"_qs, u"b3"_qs}));
    // The same index again announces nothing.
    h.readOnce();
    EXPECT_EQ(h.announced.size(), 2);

    // A read on its way when the account goes: its answer never lands in the next account's store.
    h.transport->accountRosterGate = Gate{};
    // The gate is set before this refresh so that the read is held. The fake's index still lists
    // three teammates, so an answer that slipped through later would be visible in the store.
    h.store.refresh();
    h.store.close();
    ASSERT_EQ(h.announced.size(), 3);
    EXPECT_EQ(h.announced[2], (QStringList{u"b1"_qs, u"b2"_qs, u"b3"_qs}));
    EXPECT_TRUE(h.store.accountBots().isEmpty());
    EXPECT_EQ(h.store.consent(), AccountRosterConsent::unset);
    EXPECT_FALSE(h.store.isLoaded());
    h.store.open(u"u2"_qs, h.transport, h.transport);
    // Opened after u2 is in place, so the late answer arrives while another account is current,
    // which is the case under test.
    h.transport->accountRosterGate->open();
    QCoreApplication::processEvents();
    // Nothing is expected to happen, so there is no condition to wait for; two rounds of events
    // give a stray answer time to show itself.
    QCoreApplication::processEvents();
    EXPECT_TRUE(h.store.accountBots().isEmpty());
    EXPECT_EQ(h.announced.size(), 3);
}

TEST(FeatureStores, theUploadOfferNeedsAnUnansweredAccountAnIndexAndSomethingToUpload)
{
    RosterHarness h;
    h.local = {{u"b1"_qs, u"One"_qs, {}, {}, false, {}, {}}, {u"b2"_qs, u"Two"_qs, {}, {}, false, {}, {}}};
    h.store.open(u"u1"_qs, h.transport, nullptr);
    h.readOnce();
    EXPECT_FALSE(h.store.offersUpload()) << "a server that only reads the index";

    // Opening the same id again starts over: the index read above no longer counts, and the offer
    // has to wait for a new read.
    h.store.open(u"u1"_qs, h.transport, h.transport);
    EXPECT_FALSE(h.store.offersUpload()) << "not before the index is read";
    h.readOnce();
    // Both local teammates are missing from the empty index, so 2 are left to upload.
    EXPECT_EQ(h.store.uploadCount(), 2);
    EXPECT_TRUE(h.store.offersUpload());
    h.store.answer(AccountRosterConsent::yes);
    EXPECT_FALSE(h.store.offersUpload());
    // The uploads run after answer has returned, so their two records are waited for, whereas the
    // offer is withdrawn at once.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return h.transport->puts.size() == 2; }));
    EXPECT_EQ(AccountRosterConsentStore::read(*h.consent, u"u1"_qs), AccountRosterConsent::yes);

    h.store.open(std::nullopt, h.transport, h.transport);
    h.store.answer(AccountRosterConsent::no);
    EXPECT_EQ(h.store.consent(), AccountRosterConsent::unset) << "an account without an id keeps no answer";
}

// The status is taken by value, so the coroutine's own frame holds it and the temporary that the
// caller passes may go.
QCoro::Task<std::optional<ZuzodozizOrir::BotFilesStatus>> statusIn(ZuzodozizOrir::BotFilesStatus status)
{
    co_return status;
}

TEST(FeatureStores, fileConflictsAreAnnouncedPerTeammateAndCleared)
{
    QList<ZuzodozizOrir::BotFilesStatus> statuses{{true, {u"b1"_qs, u"b2"_qs}}, {true, {u"b2"_qs, u"b3"_qs}}};
    ZuzodozizOrir::BotFileRereader::Dependencies dependencies;
    dependencies.fetchBot = [](QString) -> QCoro::Task<std::optional<ZuzodozizOrir::Bot>> {
        co_return std::nullopt;
    };
    // Shared, so that copies of the callback below take from one list and the second fetch gets
    // the second status.
    auto next = std::make_shared<QList<ZuzodozizOrir::BotFilesStatus>>(statuses);
    // This list holds two statuses and takeFirst needs one to be there, so the test may cause no
    // more than two fetches.
    dependencies.fetchStatus = [next] { return statusIn(next->takeFirst()); };
    dependencies.resolve =
        [](QString, ZuzodozizOrir::BotFileKeep) -> QCoro::Task<std::optional<ZuzodozizOrir::BotFilesStatus>> {
        co_return std::nullopt;
    };
    BotFileConflictStore store(std::move(dependencies));
    QStringList &changed = *record(store, &BotFileConflictStore::conflictChanged);

    store.streamOpened(false);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return store.conflicts().size() == 2; }));
    EXPECT_EQ(changed, (QStringList{u"b1"_qs, u"b2"_qs}));
    changed.clear();
    store.streamOpened(false);
    // Waiting for a size would not do: there are 2 conflicts before this fetch, b1 and b2, and 2
    // after it, b2 and b3. The arrival of b3 is what shows that the second status was applied.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return store.hasConflict(u"b3"_qs); }));
    // The announcement is the difference between the two sets: b1 left and b3 joined.
    EXPECT_EQ(changed, (QStringList{u"b1"_qs, u"b3"_qs})) << "b2 stayed in conflict";
    changed.clear();
    store.reset();
    EXPECT_TRUE(store.conflicts().isEmpty());
    EXPECT_EQ(changed, (QStringList{u"b2"_qs, u"b3"_qs}));
}

} // namespace
