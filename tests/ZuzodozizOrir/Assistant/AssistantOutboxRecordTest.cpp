// The outbox's file names and the "TTLO" segment record: the whole-name tests, the known segment file
// name, and the record's refusals.
#include "AssistantStorageTestSupport.h"

#include "ZuzodozizOrir/Assistant/AssistantOutboxFileNames.h"
#include "ZuzodozizOrir/Assistant/AssistantSegmentRecord.h"

#include <QtEndian>

#include <gtest/gtest.h>

using namespace ZuzodozizOrir;
using namespace AssistantStorageTest;

namespace {

// Both ids are 22 characters long, which gives the two 22s in the sizes and offsets below.
const QString threadID = QStringLiteral("LL3Iqf-Li_OHc83Y_KR3mw");
const QString segmentID = QStringLiteral("AAECAwQFBgcICQoLDA0ODw");
const QByteArray digest = "8eeb4eb4e27faeca59eeca7482e9152f2557ca295c16a21ed63d21828fa17cd7";

// By default this is a first revision without a previous hash. Its 80-byte blob must carry the
// same key id as the entry, because decode() refuses a record in which the two differ.
AssistantEncryptedSegmentOutboxEntry entry(quint64 revision = 1, QByteArray previousHash = {})
{
    return {AssistantTranscriptSegmentContext::make(AssistantTestKeys::scope, threadID, segmentID, revision,
                                                    previousHash),
            AssistantTestKeys::keyID(), segmentBlob(80)};
}

} // namespace

// The name is a pure function of thread, segment and revision, so the same revision always maps to
// the same file, and another revision of the segment gets a file of its own.
TEST(AssistantOutboxRecordTest, SegmentFileNameIsTheDigestOfThreadSegmentAndRevision)
{
    const QByteArray name = AssistantOutboxFileNames::segmentFileName(entry().context);
    EXPECT_EQ(name, "assistant-segment-" + digest + ".tarsel-segment");
    // The reverse direction gives back the 64 hex digits but not the ids, since a digest can't be
    // undone.
    EXPECT_EQ(AssistantOutboxFileNames::segmentIdentityDigestFrom(name), digest);
    // Neither the account nor the previous hash is part of the name; the revision is.
    const auto other = AssistantTranscriptSegmentContext::make("other-account", threadID, segmentID, 1);
    EXPECT_EQ(AssistantOutboxFileNames::segmentFileName(other), name);
    // The digest has a fixed length, so the name is equally long for any revision.
    EXPECT_EQ(AssistantOutboxFileNames::segmentFileName(entry(2).context).size(), name.size());
    EXPECT_NE(AssistantOutboxFileNames::segmentFileName(entry(2).context), name);
}

TEST(AssistantOutboxRecordTest, NameTestsMatchTheWholeName)
{
    const QByteArray hex(64, 'a');
    // The digest must be exactly 64 lowercase hex digits, hence the rows with 63, 65, upper case
    // and a g. The rows with a line break catch a pattern that matches only part of the name.
    const QList<std::pair<QByteArray, bool>> segmentNames = {
        {"assistant-segment-" + hex + ".tarsel-segment", true},
        {"assistant-segment-" + hex + ".tarsel-segment\n", false},
        {"\nassistant-segment-" + hex + ".tarsel-segment", false},
        {"assistant-segment-" + QByteArray(64, 'A') + ".tarsel-segment", false},
        {"assistant-segment-" + QByteArray(63, 'a') + ".tarsel-segment", false},
        {"assistant-segment-" + QByteArray(65, 'a') + ".tarsel-segment", false},
        {"assistant-segment-" + QByteArray(63, 'a') + "g.tarsel-segment", false},
    };
    for (const auto &[name, accepted] : segmentNames) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(AssistantOutboxFileNames::segmentIdentityDigestFrom(name).has_value(), accepted);
    }

    // What precedes the suffix must be a canonical opaque id of 22 characters. A changed last
    // character, another length, the standard alphabet, padding or a longer suffix is refused.
    const QList<std::pair<QByteArray, bool>> eventNames = {
        {"AAECAwQFBgcICQoLDA0ODw.tarsel-event", true},   {"AAECAwQFBgcICQoLDA0ODw.tarsel-event\n", false},
        {"AAECAwQFBgcICQoLDA0ODx.tarsel-event", false}, // spare bits set: not the canonical text
        {"AAECAwQFBgcICQoLDA0OD.tarsel-event", false},   {"AAECAwQFBgcICQoLDA0ODwA.tarsel-event", false},
        {"AAECAwQFBgcICQoLDA0OD+.tarsel-event", false},  {"AAECAwQFBgcICQoLDA0OD=.tarsel-event", false},
        {"AAECAwQFBgcICQoLDA0ODw.tarsel-events", false},
    };
    for (const auto &[name, accepted] : eventNames) {
        SCOPED_TRACE(name.toStdString());
        const auto id = AssistantOutboxFileNames::eventIDFrom(name);
        ASSERT_EQ(id.has_value(), accepted);
        if (id) {
            EXPECT_EQ(id->rawValue(), segmentID);
            // A file name is outside input, so the id read from it isn't trusted for sealing, just
            // like one read from JSON.
            EXPECT_FALSE(id->isTrustedForSealing());
        }
    }

    const QByteArray uuid = "0F8FAD5B-D9CB-469F-A165-70867728950E";
    // Only the upper case form without braces counts. QUuid's default text is lower case in
    // braces, and both traits are refused. The cut text has 35 characters and the extended one 37
    // instead of 36, and the lock file isn't a temporary file either.
    const QList<std::pair<QByteArray, bool>> temporaryNames = {
        {".assistant-outbox-" + uuid + ".tmp", true},
        {".assistant-outbox-" + uuid.toLower() + ".tmp", false},
        {".assistant-outbox-{" + uuid + "}.tmp", false},
        {".assistant-outbox-" + uuid + ".tmp\n", false},
        {".assistant-outbox-" + uuid.left(35) + ".tmp", false},
        {".assistant-outbox-" + uuid + "0.tmp", false},
        {".assistant-outbox-" + QByteArray(uuid).replace('-', 'X') + ".tmp", false},
        {".outbox.lock", false},
    };
    for (const auto &[name, accepted] : temporaryNames) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(AssistantOutboxFileNames::isTemporaryFileName(name), accepted);
    }
    const QByteArray fresh = AssistantOutboxFileNames::newTemporaryFileName();
    // The maker and the test of temporary names must agree, or a file left behind under a fresh
    // name wouldn't be recognised.
    EXPECT_TRUE(AssistantOutboxFileNames::isTemporaryFileName(fresh)) << fresh.constData();
    EXPECT_NE(fresh, AssistantOutboxFileNames::newTemporaryFileName());
}

// The layout is 5 bytes of magic and version, then account, thread and segment, each after a
// 4-byte length, 8 bytes of revision, the previous hash after its 4-byte length, 16 bytes of key
// id, 4 more bytes, and the blob.
TEST(AssistantOutboxRecordTest, RecordRoundTripsWithTheDocumentedLayout)
{
    const AssistantEncryptedSegmentOutboxEntry original = entry(7, QByteArray(32, '\x05'));
    const QByteArray record = AssistantSegmentRecord::encode(original);
    // The fixed part is 5 + 3 * 4 + 8 + 4 + 16 + 4 = 49. The account takes 75 bytes: 11 for
    // "account-v1-" and 64 digits.
    EXPECT_EQ(record.size(), 49 + 75 + 22 + 22 + 32 + 80);
    EXPECT_EQ(record.size(), AssistantSegmentRecord::encodedSize(original));
    EXPECT_EQ(record.left(5), QByteArray("TTLO\x01"));
    EXPECT_EQ(qFromBigEndian<quint32>(record.constData() + 5), 75u);
    // The 17 covers the 5 header bytes and the three 4-byte lengths before the revision, so it
    // starts at 17 + 75 + 22 + 22 = 136.
    EXPECT_EQ(qFromBigEndian<quint64>(record.constData() + 17 + 75 + 22 + 22), 7u);
    EXPECT_EQ(record.right(80), original.envelopeBytes);
    // The second argument is the largest envelope the reader takes, here 5 * 1024 * 1024 bytes.
    EXPECT_EQ(AssistantSegmentRecord::decode(record, 5'242'880), original);
    // Without a previous hash its length is 0.
    const AssistantEncryptedSegmentOutboxEntry genesisEntry = entry();
    const QByteArray genesis = AssistantSegmentRecord::encode(genesisEntry);
    // The length of the previous hash follows the 8 revision bytes, so its offset uses 17 + 8 =
    // 25.
    EXPECT_EQ(qFromBigEndian<quint32>(genesis.constData() + 25 + 75 + 22 + 22), 0u);
    EXPECT_EQ(AssistantSegmentRecord::decode(genesis, 5'242'880), genesisEntry);
}

TEST(AssistantOutboxRecordTest, DamagedRecordsAreUnsafeStorage)
{
    const AssistantEncryptedSegmentOutboxEntry good = entry(1);
    const QByteArray record = AssistantSegmentRecord::encode(good);
    // This is byte 136. In this record the revision takes bytes 136 to 143, the zero hash length
    // 144 to 147, and the key id starts at 148.
    const qsizetype revisionAt = 17 + 75 + 22 + 22;
    const auto withRevision = [&](quint64 revision) {
        QByteArray changed = record;
        qToBigEndian(revision, changed.data() + revisionAt);
        return changed;
    };
    // Rebuilds the header with an account of the given length and appends the old record from byte
    // 84, where the length of the thread id begins. Everything but the account stays valid, so a
    // refusal can only come from its length.
    const auto withID = [&](qsizetype length) {
        QByteArray changed = "TTLO\x01";
        AssistantBytes::appendLengthPrefixed32(changed, QByteArray(length, 'a'));
        changed += record.mid(9 + 75);
        return changed;
    };
    // A record for the previous hash of 16 bytes, written by hand.
    QByteArray shortHash = record.left(revisionAt + 8);
    AssistantBytes::appendLengthPrefixed32(shortHash, QByteArray(16, '\x01'));
    // Continues after the old zero length, at byte 148, so the key id and the blob follow the new
    // 16-byte hash unchanged.
    shortHash += record.mid(revisionAt + 12);
    QByteArray otherKey = record;
    // Changes the key id of the record alone; the blob keeps its own, and decode() must notice
    // that they differ.
    otherKey[revisionAt + 12] = '\x41';

    const QList<std::pair<const char *, QByteArray>> refused = {
        {"a byte appended", record + 'x'},
        {"a byte missing", record.chopped(1)},
        {"revision 0", withRevision(0)},
        {"an id of 513 bytes", withID(513)},
        {"an empty id", withID(0)},
        {"a previous hash of 16 bytes", shortHash},
        {"other magic", QByteArray(record).replace(0, 4, "TTLX")},
        {"version 2", QByteArray(record).replace(4, 1, "\x02")},
        {"key id other than the blob's", otherKey},
        {"empty", {}},
    };
    // The counterpart to the 513-byte row: 512 bytes are accepted. The replace starts at byte 9,
    // behind the magic, version and length, and the b's show that the account really comes from
    // the record.
    EXPECT_EQ(AssistantSegmentRecord::decode(withID(512).replace(9, 512, QByteArray(512, 'b')), 5'242'880)
                  .context.accountID(),
              QString(512, u'b'));
    for (const auto &[name, bytes] : refused) {
        SCOPED_TRACE(name);
        // Every kind of damage gives the same unsafeStorage, so a caller needs only one way to
        // handle a bad record.
        EXPECT_EQ(outboxFailure([&] { AssistantSegmentRecord::decode(bytes, 5'242'880); }),
                  OutboxKind::unsafeStorage);
    }
    // The envelope limit of the reader applies.
    EXPECT_EQ(outboxFailure([&] { AssistantSegmentRecord::decode(record, 79); }), OutboxKind::unsafeStorage);
}

// The check needs only the bytes, the expected key id and a limit. It takes no data key, so it
// can't tell whether the content would open.
TEST(AssistantOutboxRecordTest, SegmentEnvelopeHeaderChecks)
{
    const AssistantKeyID keyID = AssistantTestKeys::keyID();
    const QByteArray blob = segmentBlob(49);
    // 49 bytes is the smallest envelope accepted, and a limit of 48 refuses that same blob. "TTRK"
    // is the magic of the key wrap blob, so a wrapped key isn't taken for a segment. A foreign key
    // id has its own kind, apart from malformed bytes.
    const QList<std::tuple<const char *, QByteArray, qsizetype, std::optional<OutboxKind>>> cases = {
        {"49 bytes", blob, 5'242'880, std::nullopt},
        {"48 bytes", blob.left(48), 5'242'880, OutboxKind::invalidSegmentBytes},
        {"over the limit", blob, 48, OutboxKind::invalidSegmentBytes},
        {"other magic", QByteArray(blob).replace(0, 4, "TTRK"), 5'242'880, OutboxKind::invalidSegmentBytes},
        {"version 2", QByteArray(blob).replace(4, 1, "\x02"), 5'242'880, OutboxKind::invalidSegmentBytes},
        {"other key id", segmentBlob(49, AssistantKeyID::generate()), 5'242'880,
         OutboxKind::segmentKeyIDMismatch},
    };
    for (const auto &[name, bytes, limit, expected] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(
            outboxFailure([&] { AssistantSegmentRecord::validateSegmentEnvelope(bytes, keyID, limit); }),
            expected);
    }
}
