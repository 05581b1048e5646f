// The assistant Drive checks, the key-wrap and segment operations, and the freshness memo: headers
// sent and demanded per family.
#include "TarselMacCore/Drive/AssistantDriveClient.h"
#include "TarselMacCore/Transport/TransportTestSupport.h"

#include "ZuzodozizOrir/Assistant/AssistantCiphertextError.h"
#include "ZuzodozizOrir/Assistant/AssistantDriveChecks.h"

#include <QCryptographicHash>

using namespace TarselMacCore;
using namespace ZuzodozizOrir;
using namespace ZuzodozizOrir::AssistantDriveChecks;
using namespace TestSupport;
using namespace TransportTest;

namespace {

// Sixteen raw bytes, the key id size used throughout. In unpadded base64url they become 22
// characters, so keyId and the bytes inside the blobs below are two spellings of one id.
const QByteArray keyBytes = QByteArray::fromHex("00112233445566778899aabbccddeeff");
const QString keyId = base64Url(keyBytes);
const QString otherId = base64Url(QByteArray(16, '\x42'));
// Revisions are 43 characters from the URL-safe alphabet. Unlike the 16-byte ids, their last
// character may carry non-zero spare bits: grantA ends in 'a' (011010) and is still accepted as a
// revision.
const QString viewA = QString(43, u'A');
const QString grantA = QString(43, u'a');
// The B pair ends in '-' and '_', so the accepted replies also cover the two symbols that set
// base64url apart from plain base64.
const QString viewB = QString(42, u'B') + u'-';
const QString grantB = QString(42, u'b') + u'_';

// Builds a well-formed key wrap: 4 magic bytes, 1 version byte, the 16-byte key id, then 12, 32
// and 16 filler bytes, 81 in all. The checks look at the layout and the digest, so the filler need
// not be real ciphertext.
QByteArray keyWrap()
{
    return "TTRK" + QByteArray(1, '\x01') + keyBytes + QByteArray(12, 'n') + QByteArray(32, 'k') +
           QByteArray(16, 't');
}

// Builds a segment of exactly the given size by padding after a 21-byte header (4 magic, 1
// version, 16 key id). The size must be at least 21, since a smaller one would still yield the
// whole header.
QByteArray segmentBlob(qsizetype size, const QByteArray &key = keyBytes)
{
    QByteArray blob = "TTRS" + QByteArray(1, '\x01') + key;
    blob += QByteArray(size - blob.size(), 'c');
    return blob;
}

// The revisions come last and the body ends in a single closing brace. The change-listing test
// relies on that when it chops one character and appends further fields.
QByteArray listing(const QByteArray &collection, const QString &view, const QString &grant,
                   const QByteArray &items = "")
{
    return R"({"status":"ready",")" + collection + R"(":[)" + items + R"(],"viewRevision":")" +
           view.toUtf8() + R"(","grantRevision":")" + grant.toUtf8() + R"("})";
}

// Listings and receipts of the key-wrap and segment families are answered with no-store. A
// key-wrap listing without that header is refused, as the "not no-store" case shows.
ScriptedReply strictJson(const QByteArray &body)
{
    ScriptedReply reply = ScriptedReply::json(200, body);
    reply.header("Cache-Control", "no-store");
    return reply;
}

// A binary reply that passes the header checks. The no-store directive sits second in a list, so
// the client has to find it among others. The grant header must stay the last one added, because
// the "missing grant header" case removes it with removeLast().
ScriptedReply blob(const QByteArray &bytes, const QString &view, const QString &grant)
{
    ScriptedReply reply = ScriptedReply::text(200, bytes, "application/octet-stream");
    reply.header("Cache-Control", "no-cache, no-store");
    reply.header("X-Tarsel-Visible-View-Revision", view.toUtf8());
    reply.header("X-Tarsel-Visible-Grant-Revision", grant.toUtf8());
    return reply;
}

// Describes a blob as a listing would, with its real digest, so a download of the same bytes
// matches. Thread and segment share one id, and the two optional fields stay empty.
NativeAssistantSegmentObject segmentRef(const QByteArray &blobBytes)
{
    return {otherId, otherId, "1", keyId, std::nullopt, sha256Hex(blobBytes), "file-1", std::nullopt};
}

TEST(AssistantDriveChecksTest, OpaqueIds)
{
    // An id is valid when it is the one canonical unpadded base64url text of 16 bytes: 22
    // characters whose last one carries 2 data bits and 4 zero bits.
    EXPECT_TRUE(validAssistantEventID(keyId));
    // Guards the next check. The final byte 0xff leaves the bits 11, padded to 110000 = 48 = 'w'.
    // 'x' is 110001, which a lenient decoder would turn into the same 16 bytes.
    ASSERT_TRUE(keyId.endsWith(u'w'));
    // Same 16 bytes with non-zero spare bits: not the canonical text.
    EXPECT_FALSE(validAssistantEventID(keyId.left(21) + u'x'));
    EXPECT_TRUE(validAssistantEventID(QString(21, u'A') + u'A'));
    // 'A' is 000000 and 'B' is 000001, so the B sets a spare bit in the last position.
    EXPECT_FALSE(validAssistantEventID(QString(21, u'A') + u'B'));
    // One character short, one too long, the two symbols of plain base64, padding that keeps the
    // length at 22, and a leading space. A check of length alone would let the padded one through.
    for (const QString &bad :
         QStringList{keyId.left(21), keyId + u'A', QString(keyId).replace(0, 1, u'+'),
                     QString(keyId).replace(3, 1, u'/'), keyId.left(20) + "==", u' ' + keyId})
        EXPECT_FALSE(validAssistantEventID(bad)) << bad.toStdString();
}

TEST(AssistantDriveChecksTest, Blobs)
{
    EXPECT_TRUE(validAssistantTTRK(keyWrap()));
    // The length is exact: 80 and 82 bytes both fail around the valid 81.
    EXPECT_FALSE(validAssistantTTRK(keyWrap().left(80)));
    EXPECT_FALSE(validAssistantTTRK(keyWrap() + 'x'));
    QByteArray v2 = keyWrap();
    // Offset 4 is the version byte, right after the magic. Version 1 is the accepted one.
    v2[4] = 2;
    EXPECT_FALSE(validAssistantTTRK(v2));
    // The magic of a segment is refused on a key wrap even though the length and the rest are
    // right.
    EXPECT_FALSE(validAssistantTTRK(QByteArray(keyWrap()).replace(0, 4, "TTRS")));

    // Both size limits are inclusive: 49 bytes at the low end and 5,242,880 (5 * 1024 * 1024) at
    // the high end, each tested with its neighbour just outside.
    EXPECT_FALSE(validAssistantTTRS(segmentBlob(48), keyId));
    EXPECT_TRUE(validAssistantTTRS(segmentBlob(49), keyId));
    EXPECT_TRUE(validAssistantTTRS(segmentBlob(5'242'880), keyId));
    EXPECT_FALSE(validAssistantTTRS(segmentBlob(5'242'881), keyId));
    // The id passed in must match the key id in the blob's header exactly, so a change of letter
    // case or added padding fails.
    EXPECT_FALSE(validAssistantTTRS(segmentBlob(49), keyId.toUpper()));
    EXPECT_FALSE(validAssistantTTRS(segmentBlob(49), keyId + "=="));
}

TEST(AssistantDriveChecksTest, SegmentRecords)
{
    const NativeAssistantSegmentObject good = segmentRef(segmentBlob(60));
    EXPECT_TRUE(validAssistantSegmentRef(good));
    // The largest unsigned 64-bit number, 2^64 - 1, is still a valid revision. The list below has
    // the next number, which must be refused rather than wrap round to 0.
    for (const QString &revision : {QStringLiteral("18446744073709551615")})
        EXPECT_TRUE(validAssistantSegmentRef([&] {
            auto s = good;
            s.revision = revision;
            return s;
        }()));
    // A revision is a plain decimal starting from 1: no zero, leading zero, sign, fraction or
    // empty text.
    for (const char *revision : {"0", "01", "+1", "-1", "1.0", "18446744073709551616", ""})
        EXPECT_FALSE(validAssistantSegmentRef([&] {
            auto s = good;
            s.revision = QString::fromUtf8(revision);
            return s;
        }()))
            << revision;
    // The previous hash is optional, but when present it must be 64 lowercase hex digits.
    auto withHash = good;
    withHash.previousHash = QString(64, u'a');
    EXPECT_TRUE(validAssistantSegmentRef(withHash));
    withHash.previousHash = QString(64, u'A');
    EXPECT_FALSE(validAssistantSegmentRef(withHash));
    // The file id may hold 1 to 256 characters, so 256 passes while 257 and the empty text fail.
    auto file = good;
    file.fileId = QString(256, u'f');
    EXPECT_TRUE(validAssistantSegmentRef(file));
    file.fileId = QString(257, u'f');
    EXPECT_FALSE(validAssistantSegmentRef(file));
    file.fileId.clear();
    EXPECT_FALSE(validAssistantSegmentRef(file));
    // The thread id follows the same canonical rule as the event ids, spare bits included.
    auto thread = good;
    thread.threadId = QString(21, u'A') + u'B';
    EXPECT_FALSE(validAssistantSegmentRef(thread));
}

// Gives each test its own local server. Replies are queued before the call that consumes them, and
// the recorded request is read afterwards.
class AssistantDriveTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so no test goes on against a server
    // that is not listening.
    void SetUp() override { ASSERT_TRUE(server.listen()); }
    // Each call makes a client with an empty memo. A test about remembered revisions must keep one
    // client or copy it, while a test that wants no carry-over calls this afresh.
    AssistantDriveClient transport() const { return AssistantDriveClient(TransportCore(accountFor(server))); }
    TestHttpServer server;
};

TEST_F(AssistantDriveTest, KeyWrapFreshnessIsSentAndDemanded)
{
    // The client is const and still learns revisions from its replies, so a const call here can
    // change what the next request sends.
    const AssistantDriveClient t = transport();
    const QByteArray wrap = keyWrap();
    const QString digest = sha256Hex(wrap);

    // A fresh transport names no revision and accepts any well-formed one.
    server.enqueue(blob(wrap, viewB, grantB));
    EXPECT_EQ(runTask(t.downloadAssistantKeyWrap(keyId, digest)), wrap);
    RecordedRequest request = server.lastRequest();
    EXPECT_EQ(request.target, "/api/workspace/drive-visible/assistant-objects/key-wraps/" + keyId.toUtf8() +
                                  "/" + digest.toUtf8());
    EXPECT_FALSE(request.hasHeader("X-Tarsel-Visible-View"));
    EXPECT_FALSE(request.hasHeader("X-Tarsel-Visible-Grant"));
    EXPECT_EQ(request.header("Accept-Encoding"), "identity");

    const QByteArray item =
        R"({"keyId":")" + keyId.toUtf8() + R"(","sha256":")" + digest.toUtf8() + R"(","fileId":"f"})";
    server.enqueue(strictJson(listing("keyWraps", viewA, grantA, item)));
    // The listing's pair, viewA and grantA, now fills the key-wrap slot. The listing request
    // itself names no pair.
    EXPECT_EQ(runTask(t.listAssistantKeyWraps()).keyWraps.size(), 1);
    EXPECT_FALSE(server.lastRequest().hasHeader("X-Tarsel-Visible-View"));

    // Copies share the memo: the download names the listing's pair and demands it back.
    const AssistantDriveClient copy = t;
    // Only the grant differs from the remembered pair, which shows that one mismatched half is
    // enough for a refusal.
    server.enqueue(blob(wrap, viewA, grantB));
    EXPECT_EQ(transportError(copy.downloadAssistantKeyWrap(keyId, digest)),
              TarselTransportError::unreadable());
    EXPECT_EQ(server.lastRequest().header("X-Tarsel-Visible-View"), viewA.toUtf8());
    EXPECT_EQ(server.lastRequest().header("X-Tarsel-Visible-Grant"), grantA.toUtf8());
    // The refused reply left the memo alone: the listing's pair is still the one that is accepted.
    server.enqueue(blob(wrap, viewA, grantA));
    EXPECT_EQ(runTask(copy.downloadAssistantKeyWrap(keyId, digest)), wrap);

    // A transport made separately has its own, empty memo.
    server.enqueue(blob(wrap, viewB, grantB));
    runTask(transport().downloadAssistantKeyWrap(keyId, digest));
    EXPECT_FALSE(server.lastRequest().hasHeader("X-Tarsel-Visible-View"));

    // An upload names the pair and its receipt replaces it.
    const QByteArray receipt = R"({"status":"stored","fileId":"f2","sha256":")" + digest.toUtf8() +
                               R"(","duplicate":true,"viewRevision":")" + viewB.toUtf8() +
                               R"(","grantRevision":")" + grantB.toUtf8() + R"("})";
    server.enqueue(strictJson(receipt));
    // A receipt marked as a duplicate is still a success. Its B pair differs from the A pair that
    // was sent and is accepted, since a receipt updates the memo instead of having to match it.
    EXPECT_TRUE(runTask(t.uploadAssistantKeyWrap(wrap)).duplicate);
    request = server.lastRequest();
    EXPECT_EQ(request.header("Content-Type"), "application/octet-stream");
    EXPECT_EQ(request.body, wrap);
    EXPECT_EQ(request.header("X-Tarsel-Visible-View"), viewA.toUtf8());

    // A deletion names the upload's pair, sends the replacement in its body and stores its receipt's.
    server.enqueue(strictJson(R"({"deleted":true,"viewRevision":")" + viewA.toUtf8() +
                              R"(","grantRevision":")" + grantB.toUtf8() + R"("})"));
    // The replacement digest must differ from the one being deleted. Passing the same digest twice
    // is refused before sending.
    runTask(t.deleteAssistantKeyWrap(keyId, digest, QString(64, u'e')));
    request = server.lastRequest();
    EXPECT_EQ(request.method, "DELETE");
    EXPECT_EQ(request.header("X-Tarsel-Visible-View"), viewB.toUtf8());
    EXPECT_EQ(request.header("X-Tarsel-Visible-Grant"), grantB.toUtf8());
    EXPECT_EQ(nlohmann::json::parse(request.body.toStdString()),
              nlohmann::json({{"replacementSha256", std::string(64, 'e')}}));
    server.enqueue(blob(wrap, viewA, grantB));
    EXPECT_EQ(runTask(t.downloadAssistantKeyWrap(keyId, digest)), wrap);

    // The segment family is untouched by all this.
    const QByteArray segment = segmentBlob(60);
    // The key-wrap slot now holds viewA and grantB, and this reply carries the opposite halves.
    // Were the two families to share a slot, the download would fail.
    server.enqueue(blob(segment, viewB, grantA));
    EXPECT_EQ(runTask(t.downloadAssistantSegment(segmentRef(segment))), segment);
    EXPECT_FALSE(server.lastRequest().hasHeader("X-Tarsel-Visible-View"));
}

TEST_F(AssistantDriveTest, SegmentListingSetsOnlyTheSegmentPair)
{
    const AssistantDriveClient t = transport();
    const QByteArray segment = segmentBlob(60);
    const NativeAssistantSegmentObject ref = segmentRef(segment);
    // The item leaves out the optional fields. The decoded listing must still equal ref, whose
    // optionals are empty.
    const QByteArray item = R"({"threadId":")" + otherId.toUtf8() + R"(","segmentId":")" + otherId.toUtf8() +
                            R"(","revision":"1","keyId":")" + keyId.toUtf8() + R"(","sha256":")" +
                            ref.sha256.toUtf8() + R"(","fileId":"file-1"})";
    server.enqueue(strictJson(listing("segments", viewA, grantA, item)));
    EXPECT_EQ(runTask(t.listAssistantSegments()).segments, QList<NativeAssistantSegmentObject>{ref});

    server.enqueue(blob(segment, viewA, grantA));
    EXPECT_EQ(runTask(t.downloadAssistantSegment(ref)), segment);
    EXPECT_EQ(server.lastRequest().target, "/api/workspace/drive-visible/assistant-objects/segments/" +
                                               otherId.toUtf8() + "/" + otherId.toUtf8() + "/1");
    EXPECT_EQ(server.lastRequest().header("X-Tarsel-Visible-Grant"), grantA.toUtf8());
    // The counterpart of the key-wrap mismatch: here the grant matches and the view does not.
    server.enqueue(blob(segment, viewB, grantA));
    EXPECT_EQ(transportError(t.downloadAssistantSegment(ref)), TarselTransportError::unreadable());

    // The key-wrap slot is still empty.
    server.enqueue(blob(keyWrap(), viewB, grantB));
    runTask(t.downloadAssistantKeyWrap(keyId, sha256Hex(keyWrap())));
    EXPECT_FALSE(server.lastRequest().hasHeader("X-Tarsel-Visible-View"));

    // A later listing replaces the pair whatever its values.
    server.enqueue(strictJson(listing("segments", viewB, grantB)));
    runTask(t.listAssistantSegments());
    server.enqueue(blob(segment, viewB, grantB));
    EXPECT_EQ(runTask(t.downloadAssistantSegment(ref)), segment);
}

// A change listing names the revision in the query and reads the removals only from an answer of changes;
// a revision not of the server's form is never sent, the whole listing is asked instead.
TEST_F(AssistantDriveTest, SegmentChangeListingNamesTheRevisionAndReadsRemovals)
{
    const AssistantDriveClient t = transport();
    const QByteArray removal = R"({"fileId":"file-9","threadId":")" + otherId.toUtf8() +
                               R"(","segmentId":")" + otherId.toUtf8() + R"(","revision":"2"})";
    // Turns a whole listing into an answer of changes: drop the closing brace, append the removals
    // and the revision they count from, and close the object again.
    const auto answer = [&](const QString &since) -> QByteArray {
        QByteArray body = listing("segments", viewB, grantB);
        body.chop(1);
        return body + R"(,"removedSegments":[)" + removal + R"(],"changesSince":")" + since.toUtf8() +
               R"("})";
    };
    // The answer counts from viewA, the revision asked for, but its own current view is viewB. The
    // two must not be mixed up: the memo takes viewB.
    server.enqueue(strictJson(answer(viewA)));
    const NativeAssistantSegmentListing changes = runTask(t.listAssistantSegmentChanges(viewA));
    EXPECT_EQ(server.lastRequest().target,
              "/api/workspace/drive-visible/assistant-objects/segments?changesSince=" + viewA.toUtf8());
    EXPECT_EQ(changes.changesSince, viewA);
    EXPECT_EQ(changes.removedSegments,
              (QList<NativeAssistantSegmentRemoval>{{"file-9", otherId, otherId, "2"}}));
    EXPECT_EQ(changes.revisions, (DriveRevisions{viewB, grantB}));
    // The answer's revisions are the family's now, as after a whole listing.
    const QByteArray segment = segmentBlob(60);
    server.enqueue(blob(segment, viewB, grantB));
    EXPECT_EQ(runTask(t.downloadAssistantSegment(segmentRef(segment))), segment);
    EXPECT_EQ(server.lastRequest().header("X-Tarsel-Visible-View"), viewB.toUtf8());

    // A whole answer (no changesSince) keeps no removals, whatever it carries.
    QByteArray whole = listing("segments", viewA, grantA);
    whole.chop(1);
    // The request names viewB, yet the reply has no changesSince and so is read as a whole
    // listing. The caller can tell the two apart by whether changesSince is set.
    server.enqueue(strictJson(whole + R"(,"removedSegments":[)" + removal + "]}"));
    const NativeAssistantSegmentListing listed = runTask(t.listAssistantSegmentChanges(viewB));
    EXPECT_EQ(listed.changesSince, std::nullopt);
    EXPECT_TRUE(listed.removedSegments.isEmpty());

    // Empty, one character short, right length with a '+', and 43 ampersands, which would break up
    // the query if they were pasted in. For each of them the target must have no query at all.
    for (const QString &unfit :
         QStringList{QString(), QString(42, u'A'), QString(42, u'A') + u'+', QString(43, u'&')}) {
        server.enqueue(strictJson(listing("segments", viewA, grantA)));
        runTask(t.listAssistantSegmentChanges(unfit));
        EXPECT_EQ(server.lastRequest().target, "/api/workspace/drive-visible/assistant-objects/segments")
            << unfit.toStdString();
    }
    // A removal without its file id refuses the answer.
    QByteArray broken = answer(viewA);
    broken.replace(R"("fileId":"file-9",)", "");
    server.enqueue(strictJson(broken));
    EXPECT_EQ(transportError(t.listAssistantSegmentChanges(viewA)), TarselTransportError::unreadable());
}

TEST_F(AssistantDriveTest, SegmentUploadNamesAndReplacesTheSegmentPair)
{
    const AssistantDriveClient t = transport();
    const QByteArray segment = segmentBlob(80);
    using ZuzodozizOrir::AssistantTranscriptSegmentContext;
    const QString account = "account-v1-" + QString(64, u'a');
    // The entry names its key twice: in keyID and in the header of the ciphertext. Both come from
    // keyBytes here, and the upload refuses an entry where they differ.
    ZuzodozizOrir::AssistantEncryptedSegmentOutboxEntry entry{
        AssistantTranscriptSegmentContext::make(account, otherId, keyId, 1),
        ZuzodozizOrir::AssistantKeyID::fromRawRepresentation(keyBytes), segment};
    // The receipt must carry the digest of the uploaded bytes, so it is computed from the segment
    // and only the revision pair varies.
    const auto receipt = [&](const QString &view, const QString &grant) {
        return strictJson(R"({"status":"stored","fileId":"f","sha256":")" + sha256Hex(segment).toUtf8() +
                          R"(","duplicate":false,"viewRevision":")" + view.toUtf8() +
                          R"(","grantRevision":")" + grant.toUtf8() + R"("})");
    };

    server.enqueue(receipt(viewA, grantA));
    runTask(t.uploadAssistantSegment(entry));
    RecordedRequest request = server.lastRequest();
    EXPECT_EQ(request.target, "/api/workspace/drive-visible/assistant-objects/segments/" + otherId.toUtf8() +
                                  "/" + keyId.toUtf8() + "/1");
    // With no previous hash in the context, the header still goes out and carries the word
    // "genesis".
    EXPECT_EQ(request.header("X-Tarsel-Assistant-Previous-Hash"), "genesis");
    EXPECT_EQ(request.header("Content-Type"), "application/octet-stream");
    EXPECT_EQ(request.body, segment);
    EXPECT_FALSE(request.hasHeader("X-Tarsel-Visible-View"));

    // A 32-byte previous hash is sent as 64 lowercase hex digits. The upload also names viewA,
    // learnt from the first receipt, before the second receipt replaces it with the B pair.
    entry.context =
        AssistantTranscriptSegmentContext::make(account, otherId, keyId, 1, QByteArray(32, '\xab'));
    server.enqueue(receipt(viewB, grantB));
    runTask(t.uploadAssistantSegment(entry));
    request = server.lastRequest();
    EXPECT_EQ(request.header("X-Tarsel-Assistant-Previous-Hash"), QByteArray(32, '\xab').toHex());
    EXPECT_EQ(request.header("X-Tarsel-Visible-View"), viewA.toUtf8());
    server.enqueue(blob(segment, viewB, grantB));
    runTask(t.downloadAssistantSegment(segmentRef(segment)));
    EXPECT_EQ(server.lastRequest().header("X-Tarsel-Visible-Grant"), grantB.toUtf8());

    // Taken before the refusals, so the comparison at the end proves that none of them reached the
    // server.
    const int sent = server.requestCount();
    // A 31-byte previous hash cannot even make a context.
    EXPECT_THROW(AssistantTranscriptSegmentContext::make(account, otherId, keyId, 1, QByteArray(31, 'x')),
                 ZuzodozizOrir::AssistantCiphertextError);
    // A valid key id that is not the one in the segment's header (bytes 5 to 20 of the blob).
    auto otherKey = entry;
    otherKey.keyID = ZuzodozizOrir::AssistantKeyID::fromRawRepresentation(QByteArray(16, '\x42'));
    // Uppercase digits in the account text do not stop the context from being made, so it is the
    // upload that has to refuse them.
    auto badAccount = entry;
    badAccount.context =
        AssistantTranscriptSegmentContext::make("account-v1-" + QString(64, u'A'), otherId, keyId, 1);
    for (const auto &refused : {otherKey, badAccount})
        EXPECT_EQ(transportError(t.uploadAssistantSegment(refused)), TarselTransportError::unreadable());
    EXPECT_EQ(server.requestCount(), sent);
}

TEST_F(AssistantDriveTest, EnvelopeListingChecksEveryObject)
{
    // Builds one listed object. The checksum defaults to 32 lowercase hex digits, so a case can
    // spoil one field at a time.
    const auto object = [](const QString &eventId,
                           const QByteArray &md5 = QByteArray(32, 'f')) -> QByteArray {
        return QByteArray(R"({"fileId":"f","eventId":")") + eventId.toUtf8() + R"(","md5Checksum":")" + md5 +
               R"("})";
    };
    // This listing is accepted without a Cache-Control header, unlike the key-wrap listing.
    server.enqueue(ScriptedReply::json(200, R"({"status":"ready","objects":[)" + object(keyId) + "]}"));
    const NativeAssistantDriveListing listing = runTask(transport().listAssistantDriveObjects());
    EXPECT_EQ(server.lastRequest().target, "/api/workspace/drive-visible/assistant-objects");
    ASSERT_EQ(listing.objects.size(), 1);
    EXPECT_EQ(listing.objects[0].eventId, keyId);
    // A status other than ready, a second object with a non-canonical id, and an uppercase
    // checksum. In the second case the first object is fine, so one bad object refuses the whole
    // listing instead of being skipped.
    for (const QByteArray &body : QList<QByteArray>{
             R"({"status":"pending","objects":[]})",
             R"({"status":"ready","objects":[)" + object(keyId) + "," + object(keyId.left(21) + u'x') + "]}",
             R"({"status":"ready","objects":[)" + object(keyId, QByteArray(32, 'F')) + "]}"}) {
        server.enqueue(ScriptedReply::json(200, body));
        EXPECT_EQ(transportError(transport().listAssistantDriveObjects()),
                  TarselTransportError::unreadable());
    }
}

TEST_F(AssistantDriveTest, RefusalsBeforeSendingAndOfReplies)
{
    const AssistantDriveClient t = transport();
    const QByteArray wrap = keyWrap();
    const QString digest = sha256Hex(wrap);
    EXPECT_EQ(transportError(t.downloadAssistantKeyWrap(keyId + "x", digest)),
              TarselTransportError::unreadable());
    EXPECT_EQ(transportError(t.downloadAssistantKeyWrap(keyId, digest.toUpper())),
              TarselTransportError::unreadable());
    EXPECT_EQ(transportError(t.uploadAssistantKeyWrap(wrap.left(80))), TarselTransportError::unreadable());
    // A deletion that names the deleted digest as its own replacement is refused.
    EXPECT_EQ(transportError(t.deleteAssistantKeyWrap(keyId, digest, digest)),
              TarselTransportError::unreadable());
    auto badRef = segmentRef(segmentBlob(60));
    badRef.revision = "0";
    EXPECT_EQ(transportError(t.downloadAssistantSegment(badRef)), TarselTransportError::unreadable());
    // No reply was queued for the calls above, and the count of zero shows the arguments were
    // checked before anything was sent.
    EXPECT_EQ(server.requestCount(), 0);

    // An empty error means the download must succeed and return the wrap. Otherwise the transport
    // must fail with exactly that error.
    struct Case {
        const char *name;
        ScriptedReply reply;
        std::optional<TarselTransportError> error;
    };
    ScriptedReply noGrant = blob(wrap, viewA, grantA);
    // Removes the grant header, which blob() adds last.
    noGrant.headers.removeLast();
    ScriptedReply cacheable = blob(wrap, viewA, grantA);
    cacheable.headers.removeIf([](const auto &h) { return h.first == "Cache-Control"; });
    ScriptedReply signedLength = blob(wrap, viewA, grantA);
    // The automatic length is switched off so that the hand-written one stands alone. "+81" is
    // numerically right for the 81-byte body, so it is the sign that makes it unacceptable.
    signedLength.omitContentLength = true;
    signedLength.header("Content-Length", "+81");
    QByteArray otherKeyWrap = wrap;
    // Offset 6 lies inside the key id, so the length, magic and version stay valid while the bytes
    // no longer hash to the digest asked for.
    otherKeyWrap[6] = 'z';
    const QList<Case> downloads = {
        {"good", blob(wrap, viewA, grantA), std::nullopt},
        {"missing grant header", noGrant, TarselTransportError::unreadable()},
        {"malformed view header", blob(wrap, viewA.left(42), grantA), TarselTransportError::unreadable()},
        {"cacheable", cacheable, TarselTransportError::unreadable()},
        {"82 bytes", blob(wrap + 'x', viewA, grantA), TarselTransportError::unreadable()},
        {"length with a sign", signedLength, TarselTransportError::unreadable()},
        {"other digest", blob(otherKeyWrap, viewA, grantA), TarselTransportError::unreadable()},
        {"404", ScriptedReply::json(404, R"({"error":"gone"})"), TarselTransportError::server(404)},
        {"201",
         [&] {
             ScriptedReply r = blob(wrap, viewA, grantA);
             r.status = 201;
             return r;
         }(),
         TarselTransportError::unreadable()},
    };
    // Each case uses a fresh client, so no pair remembered from the "good" case can cause or hide
    // a later refusal. A 404 keeps its status in the error, whereas a 201 with a perfect body is
    // merely unreadable.
    for (const Case &c : downloads) {
        SCOPED_TRACE(c.name);
        server.enqueue(c.reply);
        if (c.error)
            EXPECT_EQ(transportError(transport().downloadAssistantKeyWrap(keyId, digest)), *c.error);
        else
            EXPECT_EQ(runTask(transport().downloadAssistantKeyWrap(keyId, digest)), wrap);
    }

    const QByteArray item =
        R"({"keyId":")" + keyId.toUtf8() + R"(","sha256":")" + digest.toUtf8() + R"(","fileId":"f"})";
    // Repeats one valid item 1001 times, with a comma before each but the first, so the body
    // remains well-formed JSON.
    QByteArray thousandOne;
    for (int i = 0; i < 1001; ++i)
        thousandOne += (i ? "," : "") + item;
    // Each listing has a single fault. The bad revision, for instance, is 44 characters long
    // instead of 43.
    const QList<QPair<const char *, ScriptedReply>> listings = {
        {"not ready", strictJson(QByteArray(listing("keyWraps", viewA, grantA)).replace("ready", "pending"))},
        {"1001 wraps", strictJson(listing("keyWraps", viewA, grantA, thousandOne))},
        {"bad revision", strictJson(listing("keyWraps", viewA + "A", grantA))},
        {"bad key id",
         strictJson(listing("keyWraps", viewA, grantA, QByteArray(item).replace(keyId.toUtf8(), "short")))},
        {"not no-store", ScriptedReply::json(200, listing("keyWraps", viewA, grantA))},
    };
    // These cases share the client t on purpose: the download after the loop checks that no
    // refused listing left its pair behind.
    for (const auto &[name, reply] : listings) {
        SCOPED_TRACE(name);
        server.enqueue(reply);
        EXPECT_EQ(transportError(t.listAssistantKeyWraps()), TarselTransportError::unreadable());
    }
    // None of the refused listings was remembered.
    server.enqueue(blob(wrap, viewB, grantB));
    runTask(t.downloadAssistantKeyWrap(keyId, digest));
    EXPECT_FALSE(server.lastRequest().hasHeader("X-Tarsel-Visible-View"));

    // The digest has the right form but is not that of the uploaded wrap, so the receipt does not
    // confirm the upload and is refused.
    server.enqueue(strictJson(R"({"status":"stored","fileId":"f","sha256":")" + QByteArray(64, '0') +
                              R"(","duplicate":false,"viewRevision":")" + viewA.toUtf8() +
                              R"(","grantRevision":")" + grantA.toUtf8() + R"("})"));
    EXPECT_EQ(transportError(t.uploadAssistantKeyWrap(wrap)), TarselTransportError::unreadable());
    // Well-formed revisions and a 200 status are not enough: a receipt that says nothing was
    // deleted is an error to the caller.
    server.enqueue(strictJson(R"({"deleted":false,"viewRevision":")" + viewA.toUtf8() +
                              R"(","grantRevision":")" + grantA.toUtf8() + R"("})"));
    EXPECT_EQ(transportError(t.deleteAssistantKeyWrap(keyId, digest, QString(64, u'e'))),
              TarselTransportError::unreadable());
}

} // namespace
