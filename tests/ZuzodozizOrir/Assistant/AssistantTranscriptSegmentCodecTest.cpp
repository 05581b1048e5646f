// The transcript segment blob and its context: the known answer, the size limits, and which damage gives
// which failure.
#include "ZuzodozizOrir/Assistant/AssistantTranscriptSegmentCodec.h"
#include "ZuzodozizOrir/Assistant/AssistantOpaqueID.h"
#include "ZuzodozizOrir/Assistant/AssistantPrimitives.h"

#include "AssistantTestKeys.h"

#include <gtest/gtest.h>

using namespace ZuzodozizOrir;
using namespace AssistantTestKeys;
using Kind = AssistantCiphertextError::Kind;
using Context = AssistantTranscriptSegmentContext;

namespace {

// The id is derived from the recovery key and the account scope, so separate calls give the same
// thread. The fixed digest in the known-answer case depends on that, because the thread is part of
// the context the blob is sealed under.
QString defaultThread()
{
    return AssistantOpaqueID::defaultConversation(recoveryKey(), scope).rawValue();
}

TEST(AssistantTranscriptSegmentCodecTest, KnownAnswerAndRoundTrip)
{
    const Context context = Context::make(scope, defaultThread(), eventID, 1);
    // The nonce is passed in so that the same bytes come out on every run; the digest below holds
    // for this nonce alone.
    const QByteArray blob =
        AssistantTranscriptSegmentCodec::seal(helloPayload, dataKey(), keyID(), context, nonce());
    // The sizes are asserted ahead of the digest, so a changed payload or layout stops the test
    // with a readable number. Their difference, 160 - 111 = 49, is what the envelope adds to a
    // plaintext.
    ASSERT_EQ(helloPayload.size(), 111);
    ASSERT_EQ(blob.size(), 160);
    // Python's cryptography and Node's crypto gave this digest independently.
    EXPECT_EQ(AssistantCrypto::sha256Hex(blob),
              "078de786d7f6b31a14c0efe52d7cfd18ec5b86e03a4d66ecb450a50e35b53b0c");
    EXPECT_EQ(AssistantTranscriptSegmentCodec::open(blob, dataKey(), keyID(), context), helloPayload);
    // The pair takes the key id first and the data key second, the reverse of the longer
    // overloads. No nonce is passed on this path, so the test compares plaintexts and not blobs.
    const AssistantUnwrappedDataKey unwrapped{keyID(), dataKey()};
    EXPECT_EQ(
        AssistantTranscriptSegmentCodec::open(
            AssistantTranscriptSegmentCodec::seal(helloPayload, unwrapped, context), unwrapped, context),
        helloPayload);

    // The empty plaintext: 49 bytes that open to nothing.
    const QByteArray empty = AssistantTranscriptSegmentCodec::seal({}, dataKey(), keyID(), context);
    EXPECT_EQ(empty.size(), 49);
    EXPECT_TRUE(AssistantTranscriptSegmentCodec::open(empty, dataKey(), keyID(), context).isEmpty());
}

TEST(AssistantTranscriptSegmentCodecTest, SizeLimits)
{
    const Context context = Context::make(scope, defaultThread(), eventID, 1);
    // The envelope adds 49 bytes, so a blob of exactly 5'242'880 bytes means a plaintext of
    // 5'242'831.
    const QByteArray largest(AssistantTranscriptSegmentCodec::maximumPlaintextBytes, 'p');
    const QByteArray blob = AssistantTranscriptSegmentCodec::seal(largest, dataKey(), keyID(), context);
    EXPECT_EQ(blob.size(), 5'242'880);
    EXPECT_EQ(AssistantTranscriptSegmentCodec::open(blob, dataKey(), keyID(), context), largest);
    EXPECT_EQ(failure([&] {
                  AssistantTranscriptSegmentCodec::seal(QByteArray(largest + 'p'), dataKey(), keyID(),
                                                        context);
              }),
              Kind::payloadTooLarge);
    // Too large is decided before the magic is read.
    EXPECT_EQ(failure([&] {
                  AssistantTranscriptSegmentCodec::open(QByteArray(5'242'881, 'x'), dataKey(), keyID(),
                                                        context);
              }),
              Kind::payloadTooLarge);
    // One byte fewer and one byte more than the 12 of nonce(): a wrong length is refused, not
    // padded or cut.
    for (int size : {11, 13})
        EXPECT_EQ(failure([&] {
                      AssistantTranscriptSegmentCodec::seal(helloPayload, dataKey(), keyID(), context,
                                                            QByteArray(size, 'n'));
                  }),
                  Kind::invalidNonce);
}

TEST(AssistantTranscriptSegmentCodecTest, OpeningRefusesEveryOtherPlaceKeyOrByte)
{
    const QString thread = defaultThread();
    const QByteArray previous(32, '\x11');
    // Revision 3 with a previous hash gives the rows below a value to change or leave out for each
    // part of the context.
    const Context context = Context::make(scope, thread, eventID, 3, previous);
    const QByteArray blob = AssistantTranscriptSegmentCodec::seal(helloPayload, dataKey(), keyID(), context);
    // Changes a copy, so the blob stays intact for the other rows.
    const auto withByte = [&](int index, char value) {
        QByteArray changed = blob;
        changed[index] = value;
        return changed;
    };
    // This id and the data key below have the right lengths, so they are accepted as keys and the
    // mismatch has to come out when the blob is opened.
    const AssistantKeyID otherKeyID = AssistantKeyID::fromRawRepresentation(QByteArray(16, '\x41'));
    const AssistantDataKey otherDataKey = AssistantDataKey::fromRawRepresentation(QByteArray(32, '\x02'));
    struct Case {
        const char *name;
        QByteArray blob;
        Context context;
        const AssistantKeyID *keyID;
        const AssistantDataKey *dataKey;
        Kind expected;
    };
    // The rows store addresses, and keyID() and dataKey() return by value. These named copies give
    // the pointers something that outlives the loop.
    const AssistantKeyID key = keyID();
    const AssistantDataKey data = dataKey();
    // A row departs from the good blob, context or keys in one place. The 48 bytes are one short
    // of an empty plaintext's blob, and the first three rows fail on the envelope itself. The
    // others end in the same authenticationFailed, which does not say what differed. The other
    // account swaps the last digit of the scope from 0 to 1, so it is still a well-formed scope.
    // XOR with 1 flips the lowest bit, so the byte differs whatever its value was.
    const QList<Case> cases = {
        {"48 bytes", blob.first(48), context, &key, &data, Kind::invalidEnvelope},
        {"other magic", withByte(0, 'X'), context, &key, &data, Kind::invalidEnvelope},
        {"version 2", withByte(4, 2), context, &key, &data, Kind::unsupportedVersion},
        {"other expected key id", blob, context, &otherKeyID, &data, Kind::authenticationFailed},
        {"other data key", blob, context, &key, &otherDataKey, Kind::authenticationFailed},
        {"other account", blob, Context::make(scope.chopped(1) + u'1', thread, eventID, 3, previous), &key,
         &data, Kind::authenticationFailed},
        {"other thread", blob, Context::make(scope, eventID, eventID, 3, previous), &key, &data,
         Kind::authenticationFailed},
        {"other segment", blob, Context::make(scope, thread, thread, 3, previous), &key, &data,
         Kind::authenticationFailed},
        {"other revision", blob, Context::make(scope, thread, eventID, 4, previous), &key, &data,
         Kind::authenticationFailed},
        {"no previous hash", blob, Context::make(scope, thread, eventID, 3), &key, &data,
         Kind::authenticationFailed},
        {"ciphertext changed", withByte(40, blob[40] ^ 1), context, &key, &data, Kind::authenticationFailed},
        {"tag changed", withByte(blob.size() - 1, blob.back() ^ 1), context, &key, &data,
         Kind::authenticationFailed},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(
            failure([&] { AssistantTranscriptSegmentCodec::open(c.blob, *c.dataKey, *c.keyID, c.context); }),
            c.expected);
    }
}

TEST(AssistantTranscriptSegmentCodecTest, ContextIsMadeOnlyWhenValid)
{
    // An `expected` of std::nullopt stands for a context that is made, matching what failure()
    // returns when nothing is thrown.
    struct Case {
        const char *name;
        QString account, thread, segment;
        quint64 revision;
        std::optional<QByteArray> previous;
        std::optional<Kind> expected;
    };
    const QList<Case> cases = {
        {"valid", scope, QStringLiteral("t"), QStringLiteral("s"), 1, std::nullopt, std::nullopt},
        {"32-byte previous hash", scope, QStringLiteral("t"), QStringLiteral("s"), 2, QByteArray(32, 'h'),
         std::nullopt},
        {"segment with a space", scope, QStringLiteral("t"), QStringLiteral("s s"), 1, std::nullopt,
         Kind::invalidTranscriptContext},
        {"empty thread", scope, QString(), QStringLiteral("s"), 1, std::nullopt,
         Kind::invalidTranscriptContext},
        {"513-byte account", QString(513, u'a'), QStringLiteral("t"), QStringLiteral("s"), 1, std::nullopt,
         Kind::invalidTranscriptContext},
        {"revision 0", scope, QStringLiteral("t"), QStringLiteral("s"), 0, std::nullopt,
         Kind::invalidRevision},
        {"31-byte previous hash", scope, QStringLiteral("t"), QStringLiteral("s"), 1, QByteArray(31, 'h'),
         Kind::invalidPreviousHash},
        {"33-byte previous hash", scope, QStringLiteral("t"), QStringLiteral("s"), 1, QByteArray(33, 'h'),
         Kind::invalidPreviousHash},
        // Ids are judged before the revision.
        {"bad id and revision 0", scope, QStringLiteral("t/"), QStringLiteral("s"), 0, std::nullopt,
         Kind::invalidTranscriptContext},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // An exception of another type is not caught by failure() and fails the test.
        EXPECT_EQ(failure([&] { Context::make(c.account, c.thread, c.segment, c.revision, c.previous); }),
                  c.expected);
    }
    // An empty previous hash counts as an absent one, although the lengths 31 and 33 are refused
    // above.
    EXPECT_EQ(Context::make(scope, QStringLiteral("t"), QStringLiteral("s"), 1),
              Context::make(scope, QStringLiteral("t"), QStringLiteral("s"), 1, QByteArray()));

    // Every field carries its length: moving a letter between adjacent ids changes the additional data.
    const AssistantKeyID key = keyID();
    // Joined without lengths, both pairs of ids would read "abc", and a segment could pass for one
    // of another thread.
    EXPECT_NE(AssistantTranscriptSegmentCodec::additionalData(
                  Context::make(scope, QStringLiteral("ab"), QStringLiteral("c"), 1), key),
              AssistantTranscriptSegmentCodec::additionalData(
                  Context::make(scope, QStringLiteral("a"), QStringLiteral("bc"), 1), key));
    // The label and its 0x00, then the format version as a 4-byte field of value 1.
    const QByteArray aad = AssistantTranscriptSegmentCodec::additionalData(
        Context::make(scope, QStringLiteral("t"), QStringLiteral("s"), 1), key);
    // The 36 bytes are 27 of label, one zero byte and eight of version field: the length 4 and
    // then the value 1, each as four big-endian bytes.
    EXPECT_EQ(aad.first(36),
              QByteArray("tarsel.assistant.segment.v1", 27) + '\0' + QByteArray::fromHex("0000000400000001"));
}

} // namespace
