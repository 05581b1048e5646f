// The checks the Drive synchronisation applies to what the server returns: text forms of key ids,
// revisions and digests, one segment's account, key and seal, and the graph of a whole set of segments.
#include "ZuzodozizOrir/Assistant/AssistantDriveSyncChecks.h"

#include "ZuzodozizOrir/Assistant/AssistantConversationEvent.h"
#include "ZuzodozizOrir/Assistant/AssistantDriveSyncError.h"
#include "ZuzodozizOrir/Assistant/AssistantPrimitives.h"
#include "ZuzodozizOrir/Assistant/AssistantTestKeys.h"
#include "ZuzodozizOrir/Assistant/AssistantTranscriptSegmentCodec.h"

#include <gtest/gtest.h>

using namespace ZuzodozizOrir;
namespace Checks = AssistantDriveSyncChecks;
using Kind = AssistantDriveSyncError::Kind;

namespace {

// Gives the same keys and key id on each call, so what `sealSegment` seals by default can be
// opened by the checks below.
AssistantKeyBundle bundle()
{
    return AssistantKeyBundle(AssistantTestKeys::recoveryKey(), AssistantTestKeys::dataKey(),
                              AssistantTestKeys::keyID());
}

// A real segment: an event whose id is the segment id, sealed in its context.
struct Sealed {
    AssistantOpaqueID id = AssistantOpaqueID::generate();
    AssistantEncryptedStoredSegment segment;
};

// Builds a segment whose seal is genuine even when its revision, parents or previous hash break
// the graph rules. A graph case then fails for the rule it names and not for a broken envelope.
AssistantEncryptedStoredSegment sealSegment(const AssistantOpaqueID &id, const QString &threadID,
                                            quint64 revision, const QList<AssistantOpaqueID> &parents,
                                            std::optional<QByteArray> previousHash,
                                            const QString &account = AssistantTestKeys::scope,
                                            const AssistantKeyBundle &keys = bundle())
{
    // The parents are part of the event and so sit inside the sealed payload. The graph check
    // cannot learn them without opening the segment.
    const AssistantConversationEvent event =
        AssistantConversationEvent::make(AssistantConversationRole::user, parents, 1'000, "hello", id);
    const auto context =
        AssistantTranscriptSegmentContext::make(account, threadID, id.rawValue(), revision, previousHash);
    // The same context goes into the seal and into the stored segment; opening depends on the two
    // agreeing.
    const QByteArray blob =
        AssistantTranscriptSegmentCodec::seal(event.encodedPayload(), keys.dataKey(), keys.keyID(), context);
    return AssistantEncryptedStoredSegment::make(context, keys.keyID(), blob);
}

// Hashes the complete envelope, not the plain event. This is the value a child segment carries as
// its previous hash.
QByteArray hashOf(const AssistantEncryptedStoredSegment &segment)
{
    return AssistantCrypto::sha256(segment.envelopeBytes());
}

// The graph check as it opens every segment; wherever they all open, the check over what opening them once
// gave (the one a synchronisation uses) must reach the same verdict.
std::optional<Kind> graphFailure(const QList<AssistantEncryptedStoredSegment> &segments)
{
    std::optional<Kind> opening;
    try {
        Checks::validateSegmentGraph(segments, bundle(), AssistantTestKeys::scope);
    } catch (const AssistantDriveSyncError &error) {
        opening = error.kind();
    }
    // Filled in the order of `segments`, because the second overload and the members below match
    // the two lists by index.
    QList<QList<AssistantOpaqueID>> parents;
    for (const AssistantEncryptedStoredSegment &segment : segments) {
        try {
            parents.append(Checks::openSegment(segment, bundle(), AssistantTestKeys::scope));
        } catch (const AssistantDriveSyncError &) {
            // Without the parents of each segment the other two ways cannot be run, so the first
            // verdict stands alone.
            return opening;
        }
    }
    std::optional<Kind> opened;
    try {
        Checks::validateSegmentGraph(segments, parents);
    } catch (const AssistantDriveSyncError &error) {
        opened = error.kind();
    }
    EXPECT_EQ(opened, opening);

    // Taken in two steps, a part that passed on its own and then the rest, the graph reaches the same
    // verdict; a step that failed took nothing in, so trying it again fails alike.
    QList<Checks::SegmentGraph::Member> members;
    // A member points into `segments` and `parents`, so neither list may be changed while the
    // members are in use.
    for (qsizetype i = 0; i < segments.size(); ++i)
        members.append({&segments[i], &parents[i], hashOf(segments[i])});
    // Tries each cut that leaves both parts non-empty. Three segments are cut after 1 and after 2;
    // a set of none or one skips the loop.
    for (qsizetype split = 1; split < segments.size(); ++split) {
        Checks::SegmentGraph graph;
        try {
            graph.admit(members.first(split));
        } catch (const AssistantDriveSyncError &) {
            // A first part may fail just because its parents come later. With third, root, second
            // cut after one, `third` stands there without its parent. Such a cut says nothing
            // about the whole set.
            continue;
        }
        std::optional<Kind> stepped;
        // The second attempt runs only after a failure. Had the failed step left members behind,
        // the retry could end differently from the one-step check.
        for (int attempt = 0; attempt < 2; ++attempt) {
            try {
                graph.admit(members.mid(split));
                // Clears the error of a failed first attempt, so a retry that wrongly succeeds
                // shows up as a mismatch below.
                stepped.reset();
                break;
            } catch (const AssistantDriveSyncError &error) {
                stepped = error.kind();
            }
        }
        EXPECT_EQ(stepped, opening) << "split after " << split;
    }
    return opening;
}

// Gives the verdict on one segment alone, with no graph rules involved; nullopt means it opened.
std::optional<Kind> openFailure(const AssistantEncryptedStoredSegment &segment)
{
    try {
        Checks::openSegment(segment, bundle(), AssistantTestKeys::scope);
        return std::nullopt;
    } catch (const AssistantDriveSyncError &error) {
        return error.kind();
    }
}

} // namespace

TEST(AssistantDriveSyncChecks, KeyIDText)
{
    // Fresh random ids cover many different final characters, which a single fixed id would not.
    for (int round = 0; round < 32; ++round) {
        const AssistantKeyID id = AssistantKeyID::generate();
        const QString text = AssistantBase64URL::encode(id.rawRepresentation());
        ASSERT_EQ(Checks::keyID(text), id) << text.toStdString();
    }
    const QString good = AssistantBase64URL::encode(AssistantTestKeys::keyID().rawRepresentation());
    ASSERT_EQ(good, "QEFCQ0RFRkdISUpLTE1OTw");
    // 16 bytes are 128 bits, but 22 characters hold 132, so the last character has four spare bits
    // that must be zero. "w" has value 48, binary 110000, and passes; "x" is 49 and "B" is 1, so
    // both set a spare bit. Accepting them would give one id several spellings. The others have a
    // wrong length, padding, or characters outside the URL-safe alphabet.
    for (const QString &bad :
         QList<QString>{good.chopped(1), good + "A", QString("+") + good.sliced(1), good.chopped(1) + "/",
                        good.chopped(2) + "==", good.chopped(1) + "B", good.chopped(1) + "x", QString(),
                        good.chopped(1) + QChar(0xe9)})
        EXPECT_EQ(Checks::keyID(bad), std::nullopt) << bad.toStdString();
}

TEST(AssistantDriveSyncChecks, RevisionsAndDigestTexts)
{
    // One number has one text: no sign, space, leading zero, exponent or hex. Zero is refused
    // because revisions start at 1. The largest value is 2^64 - 1; the next one,
    // 18446744073709551616, must be refused and not wrap round to 0.
    const struct {
        QString text;
        std::optional<quint64> value;
    } revisions[] = {
        {"1", 1},
        {"18446744073709551615", 18446744073709551615ull},
        {"42", 42},
        {"", std::nullopt},
        {"0", std::nullopt},
        {"00", std::nullopt},
        {"01", std::nullopt},
        {"-1", std::nullopt},
        {"1 ", std::nullopt},
        {" 1", std::nullopt},
        {"+1", std::nullopt},
        {"18446744073709551616", std::nullopt},
        {"1e3", std::nullopt},
        {"0x10", std::nullopt},
    };
    for (const auto &c : revisions)
        EXPECT_EQ(Checks::canonicalRevision(c.text), c.value) << c.text.toStdString();

    const QString digest = Checks::sha256Hex("abc");
    EXPECT_EQ(digest, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(Checks::decodeSHA256(digest), QByteArray::fromHex(digest.toLatin1()));
    // Upper case is refused although it names the same bytes, then come 63 characters, 65
    // characters and no text at all.
    for (const std::optional<QString> &bad :
         {std::optional<QString>(digest.toUpper()), std::optional<QString>(digest.chopped(1)),
          std::optional<QString>(digest + "0"), std::optional<QString>()})
        EXPECT_EQ(Checks::decodeSHA256(bad), std::nullopt);

    // Known answers, the empty input and a leading zero (the MD5 of "a" starts with 0c).
    EXPECT_EQ(Checks::sha256Hex({}), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(Checks::md5Checksum({}), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(Checks::md5Checksum("a"), "0cc175b9c0f1b6a831c399e269772661");

    // A receipt has 43 characters of the URL-safe alphabet, here 42 letters and an underscore. The
    // refused "=" and newline texts also have 43 characters, so length alone would let them
    // through.
    EXPECT_TRUE(Checks::validRevisionReceipt(QString(42, u'a') + "_"));
    for (const QString &bad : QList<QString>{QString(42, u'a'), QString(44, u'a'), QString(42, u'a') + "=",
                                             QString(42, u'a') + "\n"})
        EXPECT_FALSE(Checks::validRevisionReceipt(bad));

    const AssistantOpaqueID id = AssistantOpaqueID::generate();
    EXPECT_EQ(Checks::opaqueID(id.rawValue()), id);
    // An id read from text equals the original but does not count as trusted for sealing, since
    // the text comes from the server.
    EXPECT_FALSE(Checks::opaqueID(id.rawValue()).isTrustedForSealing());
    try {
        // Unlike the key id check, which returns nullopt, this one throws, and the kind blames the
        // listing.
        Checks::opaqueID(id.rawValue() + "A");
        ADD_FAILURE() << "a 23-character id was accepted";
    } catch (const AssistantDriveSyncError &error) {
        EXPECT_EQ(error.kind(), Kind::invalidListing);
    }
}

TEST(AssistantDriveSyncChecks, OneSegmentBelongsAndOpens)
{
    const QString thread = AssistantOpaqueID::generate().rawValue();
    const AssistantOpaqueID id = AssistantOpaqueID::generate();
    const AssistantEncryptedStoredSegment good = sealSegment(id, thread, 1, {}, std::nullopt);
    EXPECT_EQ(openFailure(good), std::nullopt);

    const QString otherAccount =
        QStringLiteral("account-v1-0000000000000000000000000000000000000000000000000000000000000001");
    // Has the same data key under a different key id. The key itself would fit, so the refusal has
    // to come from comparing the ids.
    const AssistantKeyBundle otherKey(AssistantTestKeys::recoveryKey(), AssistantTestKeys::dataKey(),
                                      AssistantKeyID::generate());
    QByteArray altered = good.envelopeBytes();
    // Flipping one bit changes the last byte whatever its value was, which plain overwriting would
    // not ensure.
    altered[altered.size() - 1] = char(altered.back() ^ 0x01);
    // An event made for another id that names the segment itself as its parent: sealed properly, but read
    // under the segment id it refers to itself.
    const AssistantOpaqueID stranger = AssistantOpaqueID::generate();
    const auto context =
        AssistantTranscriptSegmentContext::make(AssistantTestKeys::scope, thread, id.rawValue(), 1);
    // Making the event under `stranger` gets past the self-reference check, which would refuse
    // `{id}` as a parent of `id`. The context names `id`, so the envelope opens and the fault
    // appears when the event is decoded under that id.
    const QByteArray misfiled = AssistantTranscriptSegmentCodec::seal(
        AssistantConversationEvent::make(AssistantConversationRole::user, {id}, 1, "x", stranger)
            .encodedPayload(),
        AssistantTestKeys::dataKey(), AssistantTestKeys::keyID(), context);
    // The kinds separate two situations: an altered envelope fails authentication, while one that
    // belongs elsewhere or holds a bad event is an invalid segment.
    const struct {
        const char *name;
        AssistantEncryptedStoredSegment segment;
        Kind expected;
    } cases[] = {
        {"another account", sealSegment(id, thread, 1, {}, std::nullopt, otherAccount), Kind::invalidSegment},
        {"another key id", sealSegment(id, thread, 1, {}, std::nullopt, AssistantTestKeys::scope, otherKey),
         Kind::invalidSegment},
        {"altered tag", AssistantEncryptedStoredSegment::make(good.context(), good.keyID(), altered),
         Kind::unauthenticatedEnvelope},
        {"an event that is its own parent",
         AssistantEncryptedStoredSegment::make(context, good.keyID(), misfiled), Kind::invalidSegment},
    };
    for (const auto &c : cases)
        EXPECT_EQ(openFailure(c.segment), c.expected) << c.name;
}

TEST(AssistantDriveSyncChecks, SegmentGraphs)
{
    const QString thread = AssistantOpaqueID::generate().rawValue();
    const QString otherThread = AssistantOpaqueID::generate().rawValue();
    const AssistantOpaqueID a = AssistantOpaqueID::generate(), b = AssistantOpaqueID::generate(),
                            c = AssistantOpaqueID::generate(), d = AssistantOpaqueID::generate();
    // The valid shapes: a root has revision 1, no parents and no previous hash; a child has its
    // parent's revision plus one and the parent's envelope hash. `fork` is a second child of the
    // root, so it shares revision 2 with `second`.
    const auto root = sealSegment(a, thread, 1, {}, std::nullopt);
    const auto second = sealSegment(b, thread, 2, {a}, hashOf(root));
    const auto third = sealSegment(c, thread, 3, {b}, hashOf(second));
    const auto fork = sealSegment(d, thread, 2, {a}, hashOf(root));
    const AssistantOpaqueID m = AssistantOpaqueID::generate();
    // A merge of revision 3 (its parents are 2 and 1) follows its first parent's hash.
    const auto merge = sealSegment(m, thread, 3, {b, a}, hashOf(second));
    // The same merge but hashed on the root, its second parent. Parent order therefore matters and
    // must not be sorted away.
    const auto mergeWrongHash = sealSegment(m, thread, 3, {b, a}, hashOf(root));

    const auto rootAtTwo = sealSegment(a, thread, 2, {}, std::nullopt);
    const auto rootWithHash = sealSegment(a, thread, 1, {}, QByteArray(32, 'h'));
    // Revision and hash are right for a child of the root; the parent id alone matches nothing in
    // the set.
    const auto orphan = sealSegment(b, thread, 2, {AssistantOpaqueID::generate()}, hashOf(root));
    const auto otherThreadChild = sealSegment(b, otherThread, 2, {a}, hashOf(root));
    // The parent has revision 1, so the child should have 2. Its hash is correct, which leaves the
    // gap as the sole fault.
    const auto skipsRevision = sealSegment(b, thread, 3, {a}, hashOf(root));
    const auto childWithoutHash = sealSegment(b, thread, 2, {a}, std::nullopt);
    // Reuses the id of `second` with a revision that would be wrong as well. The expected conflict
    // shows that the repeated id is reported ahead of the revision.
    const auto secondAgain = sealSegment(b, thread, 5, {a}, hashOf(root));

    // The thread of three lists its last segment first, so the order of the set must not matter.
    // The same segment given twice is a conflict even though both copies are identical.
    const struct {
        const char *name;
        QList<AssistantEncryptedStoredSegment> segments;
        std::optional<Kind> expected;
    } cases[] = {
        {"empty", {}, std::nullopt},
        {"a thread of three", {third, root, second}, std::nullopt},
        {"two children of one parent", {root, second, fork}, std::nullopt},
        {"a merge", {root, second, merge}, std::nullopt},
        {"a root of revision 2", {rootAtTwo}, Kind::invalidSegment},
        {"a root with a previous hash", {rootWithHash}, Kind::invalidSegment},
        {"a missing parent", {root, orphan}, Kind::invalidSegment},
        {"a parent in another thread", {root, otherThreadChild}, Kind::invalidSegment},
        {"a child of revision 1 at revision 3", {root, skipsRevision}, Kind::invalidSegment},
        {"a child without a previous hash", {root, childWithoutHash}, Kind::invalidSegment},
        {"a merge hashed on its second parent", {root, second, mergeWrongHash}, Kind::invalidSegment},
        {"one segment id twice", {root, second, secondAgain}, Kind::conflictingSegment},
        {"the same segment twice", {root, root}, Kind::conflictingSegment},
    };
    // Each set is judged in up to three ways inside the helper, so a failure may also come from
    // its own comparisons and not just from this one.
    for (const auto &cs : cases)
        EXPECT_EQ(graphFailure(cs.segments), cs.expected) << cs.name;
}
