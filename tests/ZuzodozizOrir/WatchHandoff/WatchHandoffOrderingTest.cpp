// The watch's ordering of hand-off messages against its trust state (adopt, duplicate, stale, unpair),
// the commits and what they leave to acknowledge, the trust store in memory and on file, the adoption
// steps, and the phone's generations.
#include "ZuzodozizOrir/WatchHandoff/WatchHandoffOrdering.h"
#include "ZuzodozizOrir/WatchHandoff/PhoneGenerationAllocator.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace ZuzodozizOrir;

namespace {

// Sixteen hex digits repeated four times give a pin of 64 characters.
const QString pin = QStringLiteral("0123456789abcdef").repeated(4);

// Only the id and the name vary; address, port, scheme and pin stay fixed, so two desks differ
// just where a test says they do.
Connection desk(const QString &id = QStringLiteral("C1"), const QString &name = QStringLiteral("Desk"))
{
    return Connection::make(id, name, "192.168.1.20", 8810, ConnectionScheme::https, pin);
}

// The time is fixed at one second after the epoch, so equal arguments build equal hand-offs.
// Comparisons such as adopt(pairing(5)) rely on that; a current time would differ between two
// calls.
CompanionHandoff pairing(std::optional<quint64> generation, const QString &token = QStringLiteral("zuv_a"),
                         const Connection &connection = desk(),
                         std::optional<QString> migration = std::nullopt)
{
    return {connection, token, QDateTime::fromSecsSinceEpoch(1, Qt::UTC), generation, migration};
}

const HandoffDecision stale{HandoffDecision::Stale{}};
const HandoffDecision duplicate{HandoffDecision::Duplicate{}};
HandoffDecision adopt(const CompanionHandoff &h)
{
    return {HandoffDecision::Adopt{h}};
}
HandoffDecision unpair(quint64 g)
{
    return {HandoffDecision::Unpair{g}};
}

// The three members share one state: ordering works on store, which keeps its entry "trust" in
// values. Each initialiser uses the member above it, and members are initialised in order of
// declaration, so the order must stay.
struct Watch {
    std::shared_ptr<MemoryKeyValueStore> values = std::make_shared<MemoryKeyValueStore>();
    std::shared_ptr<KeyValueHandoffTrustStore> store =
        std::make_shared<KeyValueHandoffTrustStore>(values, QStringLiteral("trust"));
    WatchHandoffOrdering ordering{store};

    // Decides and, for an adoption, commits: what a watch does with each arriving pairing.
    HandoffDecision receive(const CompanionHandoff &h)
    {
        const HandoffDecision decision = ordering.decidePairing(h);
        if (std::holds_alternative<HandoffDecision::Adopt>(decision.value))
            ordering.commitAdoption(h);
        return decision;
    }
    // Commits the generation of the decision, not the argument: an unpair without a generation is
    // decided with the one the watch is paired at, so g may be empty here.
    HandoffDecision receiveUnpair(std::optional<quint64> g, std::optional<QString> id = std::nullopt)
    {
        const HandoffDecision decision = ordering.decideUnpair(g);
        if (const auto *u = std::get_if<HandoffDecision::Unpair>(&decision.value))
            ordering.commitUnpair(u->generation, id);
        return decision;
    }
};

} // namespace

TEST(WatchHandoffOrdering, PairingsAgainstTheTrustState)
{
    { // Empty state, no generations.
        Watch watch;
        EXPECT_EQ(watch.receive(pairing(std::nullopt)), adopt(pairing(std::nullopt)));
        EXPECT_EQ(watch.receive(pairing(std::nullopt)), duplicate);
        // Without a generation nothing shows that another token is newer, so the first pairing
        // stays.
        EXPECT_EQ(watch.receive(pairing(std::nullopt, "zuv_b")), stale);
    }
    { // Paired at 5.
        Watch watch;
        watch.receive(pairing(5));
        EXPECT_EQ(watch.receive(pairing(4)), stale);
        EXPECT_EQ(watch.receive(pairing(std::nullopt)), stale);
        // Same token and connection, so there is nothing to adopt. receive commits only adoptions,
        // so it is decidePairing itself that saves the raised generation.
        EXPECT_EQ(watch.receive(pairing(7)), duplicate);
        EXPECT_EQ(watch.ordering.currentState().generation, 7u);
        EXPECT_EQ(watch.ordering.currentState().counter, 5u); // the duplicate raises the generation only
        // Only the duplicate's 7 makes this stale; against the adopted 5 it would have been newer.
        // A different pairing needs a generation strictly above the state's, so 8 is then adopted.
        EXPECT_EQ(watch.receive(pairing(7, "zuv_b")), stale);
        EXPECT_EQ(watch.receive(pairing(8, "zuv_b")), adopt(pairing(8, "zuv_b")));
        // Any changed field of the connection is another pairing.
        EXPECT_EQ(watch.receive(pairing(8, "zuv_b", desk("C1", "Renamed"))), stale);
        EXPECT_EQ(watch.receive(pairing(9, "zuv_b", desk("C1", "Renamed"))),
                  adopt(pairing(9, "zuv_b", desk("C1", "Renamed"))));
    }
    { // Revoked at 5.
        Watch watch;
        watch.receive(pairing(5));
        // A withdrawal that names a generation must be above that of the pairing: 5 against 5 is
        // stale, 6 revokes.
        EXPECT_EQ(watch.receiveUnpair(5), stale);
        EXPECT_EQ(watch.receiveUnpair(6), unpair(6));
        EXPECT_TRUE(watch.ordering.currentState().isRevoked());
        EXPECT_EQ(watch.receive(pairing(std::nullopt)), stale);
        // Once revoked at 6, the same pairing needs at least 7 to come back, and one without a
        // generation cannot undo the withdrawal.
        EXPECT_EQ(watch.receive(pairing(6)), stale);
        EXPECT_EQ(watch.receive(pairing(7)), adopt(pairing(7)));
    }
    { // Generation 0 on an empty state.
        Watch watch;
        EXPECT_EQ(watch.ordering.decidePairing(pairing(0)), adopt(pairing(0)));
    }
}

TEST(WatchHandoffOrdering, OutcomeDoesNotDependOnDeliveryOrder)
{
    // Pair at 3, withdraw at 4, pair anew at 5: every order of arrival ends paired at 5 with token c.
    const std::function<HandoffDecision(Watch &)> messages[] = {
        [](Watch &w) { return w.receive(pairing(3, "zuv_a")); },
        [](Watch &w) { return w.receiveUnpair(4, "C1"); },
        [](Watch &w) { return w.receive(pairing(5, "zuv_c")); },
    };
    // Starts sorted because next_permutation returns false after the last order; from any other
    // start some of the six orders would be skipped.
    int order[] = {0, 1, 2};
    do {
        Watch watch;
        for (int index : order)
            messages[index](watch);
        // In the order 2, 1, 0, for example, the pairing at 5 is adopted first, 4 and 3 are then
        // stale, and the second round brings a duplicate and two stale messages.
        for (int index : order) // and each arriving twice
            messages[index](watch);
        const HandoffTrustState state = watch.ordering.currentState();
        // Names the failing order in the output, such as 201.
        SCOPED_TRACE(testing::Message() << order[0] << order[1] << order[2]);
        EXPECT_TRUE(state.isPaired());
        EXPECT_EQ(state.tokenFingerprint, handoffTokenFingerprint("zuv_c"));
        EXPECT_EQ(state.generation, 5u);
        EXPECT_FALSE(state.isRevoked());
    } while (std::next_permutation(std::begin(order), std::end(order)));
}

TEST(WatchHandoffOrdering, UnpairsAndAcknowledgements)
{
    Watch empty;
    EXPECT_EQ(empty.ordering.decideUnpair(std::nullopt), duplicate);

    Watch watch;
    watch.receive(pairing(5));
    // Without a generation the unpair takes the paired one, 5, while an explicit 5 is stale.
    // Deciding does not revoke: the next two lines still meet a paired watch.
    EXPECT_EQ(watch.ordering.decideUnpair(std::nullopt), unpair(5));
    EXPECT_EQ(watch.ordering.decideUnpair(5), stale);
    EXPECT_EQ(watch.ordering.decideUnpair(3), stale);
    const HandoffTrustState before = watch.ordering.currentState();
    // The first commit is refused for its empty id, since 5 itself is accepted below; the second
    // because 4 is under the current 5.
    EXPECT_FALSE(watch.ordering.commitUnpair(5, QString()));
    EXPECT_FALSE(watch.ordering.commitUnpair(4, QStringLiteral("c1")));
    EXPECT_EQ(watch.ordering.currentState(), before); // the refused commits saved nothing
    Watch revoked;
    revoked.receive(pairing(5));
    // The commit takes a generation equal to the pairing's, which decideUnpair calls stale when
    // named. ASSERT stops the test here because the lines below dereference the stored
    // acknowledgement.
    ASSERT_TRUE(revoked.ordering.commitUnpair(5, QStringLiteral("c1")));
    // After the revocation the same generation is answered with unpair again instead of stale, so
    // a repeated withdrawal reaches the commit.
    EXPECT_EQ(revoked.ordering.decideUnpair(5), unpair(5));
    EXPECT_EQ(revoked.ordering.currentState().pendingUnpairAcknowledgement,
              CompanionHandoffUnpairAcknowledgement::make("c1", 5));
    // The acknowledgement at 5 belongs to c1, and another id cannot take it over at the same
    // generation.
    EXPECT_FALSE(revoked.ordering.commitUnpair(5, QStringLiteral("c2")));
    EXPECT_TRUE(revoked.ordering.commitUnpair(5, std::nullopt)); // keeps the old acknowledgement
    EXPECT_EQ(revoked.ordering.currentState().pendingUnpairAcknowledgement->connectionId, "c1");

    const QByteArray stored = *revoked.values->value("trust");
    // The pending pair c1 at 5 is confirmed, c2 at the same generation conflicts with it, and c2
    // at 3 is older than the state and accepted without being kept.
    EXPECT_TRUE(revoked.ordering.recordSafeUnpairAcknowledgement("c1", 5));
    EXPECT_FALSE(revoked.ordering.recordSafeUnpairAcknowledgement("c2", 5));
    EXPECT_TRUE(revoked.ordering.recordSafeUnpairAcknowledgement("c2", 3));
    EXPECT_EQ(*revoked.values->value("trust"), stored); // nothing written
    // 6 is above the state's 5, so no such withdrawal was committed. 4 and 0 are below it like the
    // accepted 3; there the empty id and the zero are what is refused.
    EXPECT_FALSE(revoked.ordering.recordSafeUnpairAcknowledgement("c1", 6));
    EXPECT_FALSE(revoked.ordering.recordSafeUnpairAcknowledgement("", 4));
    EXPECT_FALSE(revoked.ordering.recordSafeUnpairAcknowledgement("c1", 0));

    // A store that cannot write fails the verified commit.
    revoked.values->failWrites = true;
    EXPECT_FALSE(revoked.ordering.commitUnpair(9, QStringLiteral("c1")));
}

TEST(WatchHandoffOrdering, MigrationAndWatchChildAcknowledgements)
{
    Watch migrating;
    migrating.ordering.commitAdoption(pairing(4, "zuv_a", desk(), QStringLiteral("m1")));
    EXPECT_TRUE(migrating.ordering.needsMigrationAcknowledgement("m1"));
    EXPECT_FALSE(migrating.ordering.needsMigrationAcknowledgement("m2"));
    // An adoption with a migration id waits for the migration's acknowledgement and not for the
    // watch child's; the adoption without one below does the opposite.
    EXPECT_FALSE(migrating.ordering.needsWatchChildAcknowledgement(4));
    migrating.ordering.commitMigrationAcknowledgement("m1");
    EXPECT_FALSE(migrating.ordering.needsMigrationAcknowledgement("m1"));

    Watch child;
    child.ordering.commitAdoption(pairing(9));
    EXPECT_TRUE(child.ordering.needsWatchChildAcknowledgement(9));
    // Acknowledging 8 leaves the adoption at 9 waiting.
    child.ordering.commitWatchChildAcknowledgement(8);
    EXPECT_TRUE(child.ordering.needsWatchChildAcknowledgement(9));
    child.ordering.commitWatchChildAcknowledgement(9);
    EXPECT_FALSE(child.ordering.needsWatchChildAcknowledgement(9));
}

TEST(WatchHandoffOrdering, NextGenerationAndItsBound)
{
    HandoffTrustState state;
    state.generation = 3;
    state.counter = 8;
    // The next number is one above the larger of generation and counter, here 8 + 1 = 9, and both
    // fields of the returned state take it.
    const auto [next, raised] = WatchHandoffOrdering::nextGeneration(state);
    EXPECT_EQ(next, 9u);
    EXPECT_EQ(raised.generation, 9u);
    EXPECT_EQ(raised.counter, 9u);
    state.counter = 9007199254740990ULL;
    // 9007199254740991, which is 2^53 - 1, is the last number given out; a counter already there
    // throws instead of going past it.
    EXPECT_EQ(WatchHandoffOrdering::nextGeneration(state).first, 9007199254740991ULL);
    state.counter = 9007199254740991ULL;
    EXPECT_THROW(WatchHandoffOrdering::nextGeneration(state), GenerationExhausted);
}

TEST(HandoffTrustStore, StoredFormOnFileAndItsRefusals)
{
    QTemporaryDir folder;
    // The folder "watch" does not exist yet: loading must give the empty state without it, and
    // saving must create it.
    const QString path = folder.filePath("watch/defaults.json");
    auto file = std::make_shared<JsonFileKeyValueStore>(path);
    KeyValueHandoffTrustStore store(file, QStringLiteral("trust"));
    EXPECT_EQ(store.load(), HandoffTrustState{});

    HandoffTrustState state;
    state.connection = desk();
    state.tokenFingerprint = handoffTokenFingerprint("zuv_a");
    // Generation and counter differ so that a mix-up of the two would show.
    state.generation = 5;
    state.counter = 6;
    state.pairingRevoked = false;
    state.pendingUnpairAcknowledgement = CompanionHandoffUnpairAcknowledgement::make("c0", 2);
    ASSERT_TRUE(store.saveAndVerify(state));
    // A second store opened on the same path can only know the state from the file, not from the
    // first store's memory.
    EXPECT_EQ(KeyValueHandoffTrustStore(std::make_shared<JsonFileKeyValueStore>(path), "trust").load(),
              state);
    EXPECT_EQ(QFile(path).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
    EXPECT_EQ(handoffTokenFingerprint("zuv_a").size(), 64);

    // What does not read is the empty state.
    auto memory = std::make_shared<MemoryKeyValueStore>();
    KeyValueHandoffTrustStore fromMemory(memory, "trust");
    // The first text lacks the counter, the second has an acknowledgement of an id and a
    // generation alone. One bad part empties the whole state, even where generation and counter
    // read well.
    for (const char *text : {R"({"generation":1})",
                             R"({"generation":1,"counter":1,"pendingUnpairAcknowledgement":)"
                             R"({"connectionId":"c","generation":1}})",
                             "not json"}) {
        memory->setValue("trust", text);
        EXPECT_EQ(fromMemory.load(), HandoffTrustState{}) << text;
    }
    // Generation and counter are enough, and an explicit null counts as an absent field.
    memory->setValue("trust", R"({"generation":1,"counter":2,"connection":null,"migrationId":null})");
    EXPECT_EQ(fromMemory.load().counter, 2u);
}

TEST(WatchHandoffAdoption, StepsAndTheirStops)
{
    QStringList calls;
    auto save = [&](const QString &token, const QString &id) { calls << "save " + token + " " + id; };
    auto activate = [&](const QByteArray &bytes) {
        // Activation receives the connection as JSON bytes; parsing them back proves that they
        // read.
        calls << "activate " + Connection::fromJson(nlohmann::json::parse(bytes.toStdString())).id;
    };
    auto remove = [&](const QString &id) { calls << "remove " + id; };

    WatchHandoffAdoption::perform(pairing(2), desk("C0"), save, activate, remove);
    EXPECT_EQ(calls, (QStringList{"save zuv_a C1", "activate C1", "remove C0"}));
    calls.clear();
    // With the id unchanged nothing is removed, as the removal would name the very id just saved.
    WatchHandoffAdoption::perform(pairing(2), desk("C1"), save, activate, remove);
    EXPECT_EQ(calls, (QStringList{"save zuv_a C1", "activate C1"}));
    calls.clear();
    // A failed save passes its exception on before activation and removal, so the previous
    // connection stays in place.
    EXPECT_THROW(WatchHandoffAdoption::perform(
                     pairing(2), desk("C0"),
                     [](const QString &, const QString &) { throw std::runtime_error("locked"); }, activate,
                     remove),
                 std::runtime_error);
    EXPECT_TRUE(calls.isEmpty());
}

namespace {
// Throws before it assigns, so a failed store leaves the earlier value, as a real failed write is
// expected to.
class MemoryHighWater final : public PhoneGenerationHighWaterStore {
public:
    std::optional<quint64> stored;
    bool failStore = false;
    std::optional<quint64> loadHighWater() override { return stored; }
    void storeHighWater(quint64 value) override
    {
        if (failStore)
            throw std::runtime_error("keychain");
        stored = value;
    }
};
} // namespace

TEST(PhoneGenerationAllocator, IncreasingBoundedAndStoredFirst)
{
    auto store = std::make_shared<MemoryHighWater>();
    PhoneGenerationAllocator allocator(store);
    // Each number is one above the largest of the two arguments and the stored mark: 500 gives
    // 501, the stored 501 then gives 502, and 900 gives 901.
    EXPECT_EQ(allocator.allocate(0, 500), 501u);
    EXPECT_EQ(store->stored, 501u);
    EXPECT_EQ(allocator.allocate(0, 500), 502u);
    EXPECT_EQ(allocator.allocate(900, 500), 901u);

    store->failStore = true;
    // No number is handed out when its mark cannot be stored.
    EXPECT_THROW(allocator.allocate(0, 0), std::runtime_error);
    EXPECT_EQ(store->stored, 901u);
    store->failStore = false;

    // A stored mark must lie from 1 to 9007199254740991. The upper end is valid but has no
    // successor, hence exhausted; 0 and one past the end are invalid.
    const struct {
        quint64 stored;
        PhoneGenerationAllocationError::Kind kind;
    } refusals[] = {{9007199254740991ULL, PhoneGenerationAllocationError::Kind::exhausted},
                    {0, PhoneGenerationAllocationError::Kind::invalidStoredValue},
                    {9007199254740992ULL, PhoneGenerationAllocationError::Kind::invalidStoredValue}};
    for (const auto &r : refusals) {
        store->stored = r.stored;
        try {
            allocator.allocate(0, 0);
            ADD_FAILURE() << r.stored;
        } catch (const PhoneGenerationAllocationError &error) {
            EXPECT_EQ(error.kind(), r.kind);
        }
    }
    // The loop leaves an invalid mark behind, which would refuse the calls below whatever their
    // arguments.
    store->stored.reset();
    EXPECT_THROW(allocator.allocate(0, 9007199254740991ULL), PhoneGenerationAllocationError);
    // Succeeds only because the refused call above stored nothing: 9007199254740990 + 1 is just
    // within the bound.
    EXPECT_EQ(allocator.allocate(0, 9007199254740990ULL), 9007199254740991ULL);
}
