// Where a paired computer keeps its workspace and when it last backed up, from its three status replies.
#include "ZuzodozizOrir/Models/LocalFirstStatus.h"

#include "ZuzodozizOrir/Json/DecodingError.h"
#include "ZuzodozizOrir/Json/JsonReaders.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <QTimeZone>

#include <cmath>
#include <limits>

using namespace ZuzodozizOrir;
using Destination = StorageDestination;

namespace {

// Parses the text first, so malformed JSON in a test would raise nlohmann's own exception, not
// DecodingError.
template <typename T> T decode(const char *text)
{
    return T::fromJson(nlohmann::json::parse(text));
}

// Answers true only for DecodingError. Any other exception escapes and fails the test, so a typing
// slip in the JSON can't pass for a refusal.
template <typename T> bool refused(const char *text)
{
    try {
        T::fromJson(nlohmann::json::parse(text));
    } catch (const DecodingError &) {
        return true;
    }
    return false;
}

// Builds a status from up to three JSON replies. The capability is required, while a receipt or
// snapshot that is not given stays nullopt, which differs from passing "{}": that yields a present
// but empty reply.
LocalFirstStatus statusOf(const char *capability, std::optional<const char *> receipt = std::nullopt,
                          std::optional<const char *> snapshot = std::nullopt)
{
    LocalFirstStatus status;
    status.capability = decode<WorkspaceBackupCapability>(capability);
    if (receipt)
        status.receipt = decode<CompanionReceipt>(*receipt);
    if (snapshot)
        status.snapshot = decode<LocalSnapshotStatus>(*snapshot);
    // A fixed moment keeps two statuses built from the same texts equal, since fetchedAt takes
    // part in the comparison.
    status.fetchedAt = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC);
    return status;
}

} // namespace

TEST(LocalFirstStatus, DestinationNamesAndRawValues)
{
    // Each row holds the enum value, its raw name and the text shown to the user. The loop checks
    // the raw name in both directions, so a renamed value must change in toString and
    // storageDestinationFrom together.
    const QList<std::tuple<Destination, QString, QString>> names{
        {Destination::computerOnly, "computerOnly", "This computer only"},
        {Destination::googleDriveComputer, "googleDriveComputer",
         QStringLiteral("Google Drive \u00B7 this computer")},
        {Destination::googleDriveAccount, "googleDriveAccount",
         QStringLiteral("Google Drive \u00B7 this account")},
        {Destination::unknown, "unknown", "Destination not reported"},
        {Destination::unavailable, "unavailable", "Unavailable on this computer"},
    };
    for (const auto &[destination, raw, display] : names) {
        EXPECT_EQ(toString(destination), raw);
        EXPECT_EQ(storageDestinationFrom(raw), destination);
        EXPECT_EQ(displayName(destination), display);
    }
    // Parsing is case-sensitive. "computer" is a word used in receipts, not a raw name of the
    // enum, so it gives nullopt here.
    EXPECT_EQ(storageDestinationFrom("ComputerOnly"), std::nullopt);
    EXPECT_EQ(storageDestinationFrom("computer"), std::nullopt);
}

TEST(LocalFirstStatus, CapabilityDestination)
{
    // The rows fix the precedence. An account drive wins when it is both available and connected,
    // then a computer drive through drive or operationsAvailable, and only then does
    // workspaceBackupAvailable choose between computerOnly and unavailable. So drive true beats a
    // false workspaceBackupAvailable, configured alone is not enough for a drive, and connected
    // without available doesn't count. With a null or absent workspaceBackupAvailable and no
    // usable drive the answer is unknown.
    const QList<std::pair<const char *, Destination>> cases{
        {"{}", Destination::unknown},
        {R"({"workspaceBackupAvailable":false,"accountDrive":{"available":true,"connected":false}})",
         Destination::unavailable},
        {R"({"workspaceBackupAvailable":false,"drive":true})", Destination::googleDriveComputer},
        {R"({"workspaceBackupAvailable":true,"installationDrive":{"configured":true}})",
         Destination::computerOnly},
        {R"({"installationDrive":{"operationsAvailable":true}})", Destination::googleDriveComputer},
        {R"({"accountDrive":{"available":true,"connected":true},"drive":true})",
         Destination::googleDriveAccount},
        {R"({"accountDrive":{"connected":true},"workspaceBackupAvailable":true})", Destination::computerOnly},
        {R"({"drive":false,"workspaceBackupAvailable":null})", Destination::unknown},
    };
    for (const auto &[json, destination] : cases)
        EXPECT_EQ(decode<WorkspaceBackupCapability>(json).storageDestination(), destination) << json;
}

TEST(LocalFirstStatus, RepliesDecodeStrictlyAndEncodeWhatIsPresent)
{
    // The extra member must be ignored. operationsAvailable is present as false, while connected
    // is missing altogether, so the expected value below holds false for one and nullopt for the
    // other.
    const auto full = decode<WorkspaceBackupCapability>(
        R"({"capabilityVersion":2,"workspaceBackupAvailable":true,"drive":false,"extra":[1],
            "installationDrive":{"configured":true,"operationsAvailable":false},
            "accountDrive":{"available":true}})");
    EXPECT_EQ(full, (WorkspaceBackupCapability{
                        2, true, false, WorkspaceBackupCapability::DriveAvailability{true, false},
                        WorkspaceBackupCapability::AccountDriveAvailability{true, std::nullopt}}));
    EXPECT_EQ(decode<WorkspaceBackupCapability>(full.toJson().dump().c_str()), full);
    // The unset connected is left out, not written as false or null, so "not reported" survives
    // the round trip.
    EXPECT_EQ(full.toJson()["accountDrive"], nlohmann::json::parse(R"({"available":true})"));
    EXPECT_EQ(WorkspaceBackupCapability{}.toJson(), nlohmann::json::object());

    // Every member is optional, yet a present one needs the right type: 1.5 is no whole version, 1
    // is no boolean, and an array replaces neither a section nor the reply itself.
    for (const char *bad : {R"({"drive":"yes"})", R"({"accountDrive":[]})", R"({"capabilityVersion":1.5})",
                            R"({"installationDrive":{"configured":1}})", "[]"})
        EXPECT_TRUE(refused<WorkspaceBackupCapability>(bad)) << bad;

    // An unfamiliar lastOutcome such as "odd" is accepted and must survive the round trip. Times
    // may have fractions, as 1.5 shows.
    const auto receipt = decode<CompanionReceipt>(
        R"({"version":1,"storageDestination":"computer","backup":{"lastAttemptAt":1.5,"lastOutcome":"odd"},
            "conversationSync":{"lastPushAt":3}})");
    EXPECT_EQ(decode<CompanionReceipt>(receipt.toJson().dump().c_str()), receipt);
    EXPECT_EQ(receipt.backup->lastAttemptAt, 1.5);
    // Tolerance covers unknown words, not wrong types: a time given as text and a destination
    // given as a number are both refused.
    EXPECT_TRUE(refused<CompanionReceipt>(R"({"backup":{"lastSuccessAt":"today"}})"));
    EXPECT_TRUE(refused<CompanionReceipt>(R"({"storageDestination":3})"));
}

TEST(LocalFirstStatus, SnapshotReplyIsFlattened)
{
    // Values from the nested runs and health objects end up side by side in one struct, in the
    // order attempt, success, outcome, verified. The policy object is not kept.
    EXPECT_EQ(
        decode<LocalSnapshotStatus>(
            R"({"policy":{"keep":3},"runs":{"lastAttemptAt":10,"lastSuccessAt":9,"lastOutcome":"failed"},
                      "health":{"verifiedAt":8}})"),
        (LocalSnapshotStatus{10, 9, LocalSnapshotOutcome::failed, 8}));
    // A null section counts as absent and leaves its fields at their defaults.
    EXPECT_EQ(decode<LocalSnapshotStatus>(R"({"health":null,"runs":null})"), LocalSnapshotStatus{});
    // An outcome word the enum doesn't know becomes unknown instead of refusing the reply, whereas
    // a number in the same place is refused further down.
    EXPECT_EQ(decode<LocalSnapshotStatus>(R"({"runs":{"lastOutcome":"exploded"}})").lastOutcome,
              LocalSnapshotOutcome::unknown);
    EXPECT_EQ(decode<LocalSnapshotStatus>(R"({"runs":{"lastOutcome":"skipped"}})").lastOutcome,
              LocalSnapshotOutcome::skipped);
    // A health object that is present must carry a numeric verifiedAt. Null is fine for the whole
    // section, as tested above, but not for the time inside it.
    for (const char *bad :
         {R"({"health":{}})", R"({"health":{"verifiedAt":null}})", R"({"health":{"verifiedAt":"x"}})",
          R"({"runs":{"lastOutcome":3}})", R"({"runs":[]})"})
        EXPECT_TRUE(refused<LocalSnapshotStatus>(bad)) << bad;
}

TEST(LocalFirstStatus, TheReceiptsWordOverridesTheCapabilityWhenKnown)
{
    // This capability alone gives computerOnly, so any other result in the table must come from
    // the receipt.
    const char *computerOnly = R"({"workspaceBackupAvailable":true})";
    // Receipts use their own hyphenated words. The camel-case googleDriveAccount is not among
    // them, so it falls back to the capability, while google-drive-account overrides it. The word
    // "unknown" is recognised and overrides too: the result is unknown, not the fallback.
    const QList<std::pair<const char *, Destination>> cases{
        {R"({"storageDestination":"computerOnly"})", Destination::computerOnly}, // falls back
        {R"({"storageDestination":"googleDriveAccount"})", Destination::computerOnly},
        {R"({"storageDestination":"unknown"})", Destination::unknown},
        {R"({"storageDestination":"google-drive-account"})", Destination::googleDriveAccount},
        {R"({"storageDestination":"google-drive-computer"})", Destination::googleDriveComputer},
        {R"({"storageDestination":"unavailable"})", Destination::unavailable},
        {R"({"storageDestination":"computer"})", Destination::computerOnly},
        {R"({})", Destination::computerOnly},
    };
    for (const auto &[receipt, destination] : cases)
        EXPECT_EQ(statusOf(computerOnly, receipt).storageDestination(), destination) << receipt;
    // The first table row would give computerOnly either way. This check shows that the receipt
    // itself reports nothing for that spelling and that the capability supplied the answer.
    EXPECT_EQ(decode<CompanionReceipt>(R"({"storageDestination":"computerOnly"})").destination(),
              std::nullopt);
    // Without a receipt the capability decides alone.
    EXPECT_EQ(statusOf(R"({"drive":true})").storageDestination(), Destination::googleDriveComputer);
}

TEST(LocalFirstStatus, EachSnapshotTimeComesFromTheFirstUsableSource)
{
    const char *snapshot =
        R"({"runs":{"lastAttemptAt":300,"lastSuccessAt":200},"health":{"verifiedAt":100}})";
    // The receipt's verified time is 0 and its attempt time negative: both fall through to the snapshot;
    // its success time is used.
    LocalFirstStatus mixed =
        statusOf("{}", R"({"backup":{"lastVerifiedAt":0,"lastAttemptAt":-5,"lastSuccessAt":250}})", snapshot);
    // The receipt is asked first and a time must be above zero to count: 0 gives way to the
    // snapshot's 100, 250 is taken before the snapshot's 200, and -5 gives way to 300.
    EXPECT_EQ(mixed.lastVerifiedSnapshotAt(), 100);
    EXPECT_EQ(mixed.lastSuccessfulSnapshotAt(), 250);
    EXPECT_EQ(mixed.lastAttemptAt(), 300);

    LocalFirstStatus unusable = statusOf("{}", R"({"backup":{}})", R"({"runs":{"lastAttemptAt":0}})");
    // JSON has no way to write NaN or infinity, so these are set after decoding. Both snapshot and
    // receipt were passed to statusOf, so the optionals hold values here.
    unusable.snapshot->lastSuccessAt = std::numeric_limits<double>::quiet_NaN();
    unusable.snapshot->lastVerifiedAt = std::numeric_limits<double>::infinity();
    // The backup object was present in the text, though empty, so it can be dereferenced.
    unusable.receipt->backup->lastVerifiedAt = -std::numeric_limits<double>::infinity();
    // With no usable source left the getters return nullopt, not 0 or a non-finite number.
    EXPECT_EQ(unusable.lastAttemptAt(), std::nullopt);
    EXPECT_EQ(unusable.lastSuccessfulSnapshotAt(), std::nullopt);
    EXPECT_EQ(unusable.lastVerifiedSnapshotAt(), std::nullopt);
    // The stored fields keep what arrived.
    EXPECT_TRUE(std::isnan(*unusable.snapshot->lastSuccessAt));

    // Neither receipt nor snapshot is present here, and the getter must cope with both missing.
    EXPECT_EQ(statusOf("{}").lastAttemptAt(), std::nullopt);
}

TEST(LocalFirstStatus, ConversationSyncComesFromTheReceiptOnly)
{
    // An empty conversationSync object still counts as reported, even though it holds no times and
    // no outcome. The mere presence of the section decides.
    const LocalFirstStatus empty = statusOf("{}", R"({"conversationSync":{}})");
    EXPECT_TRUE(empty.conversationSyncReported());
    EXPECT_EQ(empty.lastConversationPushAt(), std::nullopt);
    EXPECT_EQ(empty.lastConversationPullAt(), std::nullopt);
    EXPECT_EQ(empty.conversationSyncOutcome(), std::nullopt);

    const LocalFirstStatus reported = statusOf(
        "{}", R"({"conversationSync":{"lastPushAt":5,"lastPullAt":0,"lastOutcome":"anything at all"}})");
    // The rule for usable times applies here too: 5 is returned, while 0 becomes nullopt. The
    // outcome is passed on as free text.
    EXPECT_EQ(reported.lastConversationPushAt(), 5);
    EXPECT_EQ(reported.lastConversationPullAt(), std::nullopt);
    EXPECT_EQ(reported.conversationSyncOutcome(), "anything at all");

    // A receipt without the section and a missing receipt both mean not reported.
    EXPECT_FALSE(statusOf("{}", R"({})").conversationSyncReported());
    EXPECT_FALSE(statusOf("{}").conversationSyncReported());
}

TEST(LocalFirstStatus, StatusesFetchedAtDifferentMomentsDiffer)
{
    LocalFirstStatus first = statusOf("{}");
    LocalFirstStatus second = first;
    EXPECT_EQ(first, second);
    // One millisecond is enough to make two otherwise equal statuses differ, so a refetch with
    // identical content still compares as a change.
    second.fetchedAt = first.fetchedAt.addMSecs(1);
    EXPECT_NE(first, second);
}
