// Sealed note attachments: the envelope's layout and bounds, that every header, ciphertext and tag byte
// is authenticated, identity expectations, and the canonical form of the opaque identifiers.
#include "ZuzodozizOrir/Memory/MemoryDriveAttachment.h"
#include "ZuzodozizOrir/Json/DecodingError.h"

#include <gtest/gtest.h>

using namespace ZuzodozizOrir;
using Error = MemoryDriveAttachmentError;
using Codec = MemoryDriveAttachmentCodec;
using Kind = MemoryDriveAttachmentKind;

namespace {

// The codec takes keys of 32 bytes; Bounds shows 31, 33 and 0 refused.
const QByteArray key(32, '\x42');

MemoryDriveOpaqueID id(char fill)
{
    return MemoryDriveOpaqueID::fromRawBytes(QByteArray(16, fill));
}

// Returns the error of a MemoryDriveAttachmentFailure, or nullopt when nothing was thrown, so a
// call that wrongly succeeds fails the comparison. Other exceptions pass through and fail the
// test.
template <typename F> std::optional<Error> failureOf(F &&operation)
{
    try {
        operation();
    } catch (const MemoryDriveAttachmentFailure &failure) {
        return failure.error;
    }
    return std::nullopt;
}

// Uses the codec's default nonce source, so two results for the same plaintext differ.
QByteArray sealed(const QByteArray &plaintext, Kind kind = Kind::transcript)
{
    return Codec().seal(plaintext, kind, key, id('k'), id('m'), id('a')).encodedBytes;
}

} // namespace

TEST(MemoryDriveAttachment, LayoutAndRoundTrip)
{
    const QByteArray nonce("0123456789ab");
    const Codec fixed([&] { return nonce; });
    const auto envelope = fixed.seal("x", Kind::audio, key, id('k'), id('m'), id('a'));
    // 83 is a 66-byte header, 1 byte of ciphertext and a 16-byte tag.
    ASSERT_EQ(envelope.encodedBytes.size(), 83);
    // The magic takes 4 bytes, version and kind 1 each, the three IDs 16 each and the nonce 12,
    // which makes 66.
    EXPECT_EQ(envelope.encodedBytes.first(66), QByteArray("TTRM\x01\x02") + QByteArray(16, 'k') +
                                                   QByteArray(16, 'm') + QByteArray(16, 'a') + nonce);
    EXPECT_EQ(Codec::parse(envelope.encodedBytes), envelope);
    const auto opened = Codec::open(envelope.encodedBytes, key, id('k'), id('m'), id('a'), Kind::audio);
    EXPECT_EQ(opened.plaintext, QByteArray("x"));
    EXPECT_EQ(opened.kind, Kind::audio);
    EXPECT_EQ(opened.memoryID, id('m'));

    // Fresh nonces: two seals differ and both open.
    const QByteArray first = sealed("same"), second = sealed("same");
    EXPECT_NE(first, second);
    EXPECT_EQ(Codec::open(first, key).plaintext, QByteArray("same"));
    EXPECT_EQ(Codec::open(second, key).plaintext, QByteArray("same"));
}

TEST(MemoryDriveAttachment, Bounds)
{
    const QByteArray largest(Codec::maximumPlaintextBytes, 'p');
    const QByteArray envelope = sealed(largest);
    // The limit covers the whole envelope: 20 × 1024 × 1024 = 20971520, which leaves 20971520 − 82
    // = 20971438 bytes for the plaintext.
    EXPECT_EQ(envelope.size(), 20971520);
    EXPECT_EQ(Codec::open(envelope, key).plaintext.size(), largest.size());
    EXPECT_EQ(failureOf([&] { sealed(largest + 'p'); }), Error::payloadTooLarge);
    EXPECT_EQ(failureOf([&] { sealed({}); }), Error::emptyPayload);
    for (int length : {31, 33, 0})
        EXPECT_EQ(failureOf([&] {
                      // The plaintext is empty as well, so this also fixes the order: key length
                      // is checked before the payload.
                      Codec().seal({}, Kind::audio, QByteArray(length, 'k'), id('k'), id('m'), id('a'));
                  }),
                  Error::invalidKeyLength);
    EXPECT_EQ(
        failureOf([&] {
            Codec([] { return QByteArray(11, 'n'); }).seal("x", Kind::audio, key, id('k'), id('m'), id('a'));
        }),
        Error::invalidEnvelope);

    QByteArray badVersion = sealed("x");
    badVersion[4] = 2;
    QByteArray badKind0 = sealed("x"), badKind3 = sealed("x");
    badKind0[5] = 0;
    badKind3[5] = 3;
    QByteArray badBoth = badVersion;
    // Two faults at once show which is reported: the magic is checked before the version.
    badBoth[0] = 'X';
    // One byte over the limit and without the magic, so the size has to be checked first.
    QByteArray tooLong(20971521, 'z');
    // The 82-byte row is as long as header and tag with no ciphertext, one short of the smallest
    // envelope.
    const struct {
        const char *what;
        QByteArray data;
        Error error;
    } cases[] = {
        {"82 bytes", sealed("x").first(82), Error::invalidEnvelope},
        {"over 20 MiB with a wrong magic", tooLong, Error::payloadTooLarge},
        {"wrong magic and version", badBoth, Error::invalidEnvelope},
        {"version 2", badVersion, Error::invalidVersion},
        {"kind 0", badKind0, Error::invalidKind},
        {"kind 3", badKind3, Error::invalidKind},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(failureOf([&] { Codec::parse(c.data); }), c.error) << c.what;
        EXPECT_EQ(failureOf([&] { Codec::open(c.data, key); }), c.error) << c.what;
    }
    // Key and data are both bad; the key length is reported first here too.
    EXPECT_EQ(failureOf([&] { Codec::open("not an envelope", QByteArray(16, 'k')); }),
              Error::invalidKeyLength);
}

TEST(MemoryDriveAttachment, EveryByteIsAuthenticated)
{
    const QByteArray envelope = sealed("attachment body", Kind::transcript);
    // Starts after magic, version and kind, whose changes can end in errors of their own before
    // decryption. From 6 to 96 the loop covers the IDs, the nonce, 15 bytes of ciphertext and the
    // tag. No expectations are passed, so a changed ID shows through authentication alone.
    for (qsizetype at = 6; at < envelope.size(); ++at) {
        QByteArray flipped = envelope;
        flipped[at] = char(flipped[at] ^ 0x01);
        EXPECT_EQ(failureOf([&] { Codec::open(flipped, key); }), Error::authenticationFailed) << at;
    }
    const QByteArray otherKey(32, '\x43');
    EXPECT_EQ(failureOf([&] { Codec::open(envelope, otherKey); }), Error::authenticationFailed);
    // Expectations are checked before decrypting, so a mismatch shows even under a wrong key.
    EXPECT_EQ(failureOf([&] { Codec::open(envelope, otherKey, std::nullopt, id('x')); }),
              Error::identityMismatch);
    EXPECT_EQ(failureOf([&] { Codec::open(envelope, key, id('x')); }), Error::identityMismatch);
    EXPECT_EQ(failureOf([&] { Codec::open(envelope, key, std::nullopt, std::nullopt, id('x')); }),
              Error::identityMismatch);
    EXPECT_EQ(failureOf([&] { Codec::open(envelope, key, {}, {}, {}, Kind::audio); }),
              Error::identityMismatch);
}

TEST(MemoryDriveOpaqueID, OnlyCanonicalTexts)
{
    for (int i = 0; i < 20; ++i) {
        const auto generated = MemoryDriveOpaqueID::generate();
        // 16 bytes are 128 bits; at 6 bits a character that takes 22, the last one carrying only 2
        // bits.
        ASSERT_EQ(generated.rawValue().size(), 22);
        const auto parsed = MemoryDriveOpaqueID::fromRawValue(generated.rawValue());
        ASSERT_TRUE(parsed);
        EXPECT_EQ(*parsed, generated);
        EXPECT_EQ(MemoryDriveOpaqueID::fromJson(generated.toJson()), generated);
    }
    const QString good = id('k').rawValue();
    EXPECT_TRUE(MemoryDriveOpaqueID::fromRawValue(good));
    // The length must be exactly 22. The last character has 4 unused bits, so a final B would
    // decode like A and give one ID two spellings. Plus and slash belong to standard Base64, not
    // to the URL-safe alphabet.
    for (const QString &bad : QStringList{good.left(21), good + u'A', good.left(21) + u'B',
                                          good.left(20) + u"+A", good.left(20) + u"/A", good.left(20) + u"=A",
                                          good.left(20) + u" A", QString(22, u'\u00E9')}) {
        EXPECT_FALSE(MemoryDriveOpaqueID::fromRawValue(bad)) << bad.toStdString();
    }
    try {
        // From JSON a bad ID throws, where fromRawValue returns an empty result; ADD_FAILURE is
        // reached only if nothing was thrown.
        MemoryDriveOpaqueID::fromJson(nlohmann::json(good.left(21).toStdString() + "B"));
        ADD_FAILURE() << "a non-canonical id decoded";
    } catch (const DecodingError &error) {
        EXPECT_EQ(error.description(), QStringLiteral("Invalid canonical Memory Drive ID"));
    }
}
