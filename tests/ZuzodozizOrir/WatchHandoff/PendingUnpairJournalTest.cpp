// The phone's pending unpair journal: its stored form, recovery of a prepared journal, and clearing on a
// matching acknowledgement, carried across an interruption through a key-value store.
#include "ZuzodozizOrir/WatchHandoff/PendingUnpairJournal.h"
#include "ZuzodozizOrir/Json/JsonReaders.h"
#include "ZuzodozizOrir/WatchHandoff/HandoffChannel.h"
#include "ZuzodozizOrir/WatchHandoff/KeyValueStore.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace ZuzodozizOrir;

namespace {
using Phase = PendingUnpairJournal::Phase;
// Takes a pending unpair through its life: prepared, committed, then cleared by the watch's
// acknowledgement. The function processPendingUnpairAcknowledgement gets its load and clear steps
// as callables, so the tests can pass a counter, a failing step or a JSON file. It clears only a
// committed journal whose connection and generation equal those of a valid acknowledgement, so a
// prepared journal has to be stored as committed first. This constant is the matching case from
// which the refused ones depart.
const PendingUnpairJournal committed{"c1", 7, Phase::committed};
} // namespace

TEST(PendingUnpairJournal, MatchingTable)
{
    // Shared by all rows through the clear lambda, and reset before each row.
    int clears = 0;
    auto clear = [&] {
        ++clears;
        return true;
    };
    // In the rows with generation 0 and with an empty id the two sides agree, which shows that
    // equal values are not enough when they are invalid.
    const struct {
        const char *what;
        CompanionHandoffUnpairAcknowledgement ack;
        PendingUnpairJournal journal;
        bool cleared;
    } cases[] = {
        {"match", CompanionHandoffUnpairAcknowledgement::make("c1", 7), committed, true},
        {"prepared", CompanionHandoffUnpairAcknowledgement::make("c1", 7), {"c1", 7, Phase::prepared}, false},
        {"other generation", CompanionHandoffUnpairAcknowledgement::make("c1", 8), committed, false},
        {"other connection", CompanionHandoffUnpairAcknowledgement::make("c2", 7), committed, false},
        {"journal generation 0",
         CompanionHandoffUnpairAcknowledgement::make("c1", 0),
         {"c1", 0, Phase::committed},
         false},
        {"journal without id",
         CompanionHandoffUnpairAcknowledgement::make("", 7),
         {"", 7, Phase::committed},
         false},
        {"wrong kind", {QStringLiteral("unpair"), "c1", 7}, committed, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        clears = 0;
        EXPECT_EQ(processPendingUnpairAcknowledgement(
                      c.ack, [&] { return std::optional(c.journal); }, clear),
                  c.cleared);
        // The count is checked beside the return value, since a refused acknowledgement must not
        // touch the store at all.
        EXPECT_EQ(clears, c.cleared ? 1 : 0);
    }
    const auto ack = CompanionHandoffUnpairAcknowledgement::make("c1", 7);
    EXPECT_FALSE(processPendingUnpairAcknowledgement(
        ack, [] { return std::optional<PendingUnpairJournal>(); }, clear));
    // An exception while loading becomes a plain false. The return type is spelled out because a
    // lambda that only throws would be deduced as void.
    EXPECT_FALSE(processPendingUnpairAcknowledgement(
        ack, []() -> std::optional<PendingUnpairJournal> { throw std::runtime_error("keychain"); }, clear));
    // A matching acknowledgement still gives false when the clear step fails, so true means that
    // the journal was reported removed.
    EXPECT_FALSE(processPendingUnpairAcknowledgement(
        ack, [] { return std::optional(committed); }, [] { return false; }));

    // A credential still present means the unpair did not take effect and is dropped; a missing
    // one means it did, and the journal moves on to committed.
    EXPECT_EQ(PendingUnpairJournal::recoveryWhenPhoneCredentialExists(true),
              PendingUnpairJournal::PreparedRecovery::cancel);
    EXPECT_EQ(PendingUnpairJournal::recoveryWhenPhoneCredentialExists(false),
              PendingUnpairJournal::PreparedRecovery::promoteToCommitted);
    // Committing twice changes nothing, so the step can be repeated.
    EXPECT_EQ(committed.committing(), committed);
    // The name is fixed because a journal stored under it would not be found under another.
    EXPECT_EQ(PendingUnpairJournal::keychainAccount, std::string_view("pending-phone-unpair.v1"));
}

TEST(PendingUnpairJournal, StoredForm)
{
    EXPECT_EQ(committed.toJson().dump(), R"({"connectionId":"c1","generation":7,"phase":"committed"})");
    EXPECT_EQ(PendingUnpairJournal::fromJson(committed.toJson()), committed);
    // An unknown phase, a missing generation and a missing connection id each throw; none is
    // filled with a default.
    for (const char *text :
         {R"({"connectionId":"c1","generation":7,"phase":"done"})",
          R"({"connectionId":"c1","phase":"prepared"})", R"({"generation":7,"phase":"prepared"})"})
        EXPECT_THROW(PendingUnpairJournal::fromJson(nlohmann::json::parse(text)), DecodingError) << text;
}

TEST(PendingUnpairJournal, SurvivesAnInterruptionUntilTheWatchAcknowledges)
{
    QTemporaryDir folder;
    const QString path = folder.filePath("phone.json");
    const QString key = QString::fromLatin1(PendingUnpairJournal::keychainAccount);
    // Opens a new store on each call, so the journal is read back through the file path as after a
    // restart, not from an object kept alive.
    auto load = [&] {
        const std::optional<QByteArray> data = JsonFileKeyValueStore(path).value(key);
        return data ? std::optional(Json::decode<PendingUnpairJournal>(*data)) : std::nullopt;
    };

    // The phone prepares the unpair and is interrupted before it is carried out.
    JsonFileKeyValueStore(path).setValue(
        key, Json::serialize(PendingUnpairJournal{"c1", 7, Phase::prepared}.toJson()));
    // Two linked ends: what one sends waits until deliverAll is called on the other.
    auto [phone, watch] = MemoryHandoffChannel::pair();

    // After the restart: the phone no longer holds its credential, so the unpair goes on.
    std::optional<PendingUnpairJournal> found = load();
    ASSERT_TRUE(found);
    ASSERT_EQ(PendingUnpairJournal::recoveryWhenPhoneCredentialExists(false),
              PendingUnpairJournal::PreparedRecovery::promoteToCommitted);
    // An acknowledgement arriving for the prepared journal does not clear it.
    const auto ack = CompanionHandoffUnpairAcknowledgement::make("c1", 7);
    EXPECT_FALSE(processPendingUnpairAcknowledgement(
        ack, load, [&] { return JsonFileKeyValueStore(path).remove(key); }));
    // Overwrites the prepared journal under the same key. This has to happen before the answer is
    // handled, because the same acknowledgement was refused a moment ago.
    JsonFileKeyValueStore(path).setValue(key, Json::serialize(found->committing().toJson()));
    // The bare marker carries no connection or generation, so the watch's handler supplies them in
    // its answers.
    phone->send(QByteArray(CompanionHandoffCodec::unpairMarker));

    // The watch answers; the phone clears the journal on the matching acknowledgement only.
    watch->onReceive = [&](const HandoffChannel::Payload &payload) {
        ASSERT_TRUE(CompanionHandoffCodec::isUnpair(std::get<QByteArray>(payload)));
        // The answer for generation 6 goes first, so the test also shows that a refusal leaves the
        // journal in place for the right answer.
        watch->send(QVariantMap{
            {CompanionHandoffCodec::acknowledgementKey,
             *CompanionHandoffCodec::encode(CompanionHandoffUnpairAcknowledgement::make("c1", 6))}});
        watch->send(
            QVariantMap{{CompanionHandoffCodec::acknowledgementKey, *CompanionHandoffCodec::encode(ack)}});
    };
    QList<bool> outcomes;
    phone->onReceive = [&](const HandoffChannel::Payload &payload) {
        const auto received =
            CompanionHandoffCodec::decodeUnpairAcknowledgement(std::get<QVariantMap>(payload));
        ASSERT_TRUE(received);
        // The journal is loaded afresh for each answer, so the second decision sees what the first
        // one left behind.
        outcomes << processPendingUnpairAcknowledgement(
            *received, load, [&] { return JsonFileKeyValueStore(path).remove(key); });
    };
    // The watch must go first: its one delivery runs the handler that queues the two answers the
    // phone then receives.
    EXPECT_EQ(watch->deliverAll(), 1);
    EXPECT_EQ(phone->deliverAll(), 2);
    EXPECT_EQ(outcomes, (QList<bool>{false, true}));
    EXPECT_FALSE(load());
}
