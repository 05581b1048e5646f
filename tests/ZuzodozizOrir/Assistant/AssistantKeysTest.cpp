// Key types and opaque ids: sizes, redacted debug texts, equality, trust for sealing and the default
// conversation id.
#include "ZuzodozizOrir/Assistant/AssistantKeys.h"
#include "ZuzodozizOrir/Assistant/AssistantCiphertextError.h"
#include "ZuzodozizOrir/Assistant/AssistantOpaqueID.h"
#include "ZuzodozizOrir/Json/DecodingError.h"

#include "AssistantTestKeys.h"

#include <QSet>
#include <gtest/gtest.h>

using namespace ZuzodozizOrir;
using Kind = AssistantCiphertextError::Kind;

namespace {

using AssistantTestKeys::failure;
// The first argument picks the bytes and the second sets how many there are, so bytesFrom(0, 32)
// and bytesFrom(1, 32) are two different keys of a valid size.
const auto bytesFrom = AssistantTestKeys::counting;
const QString workedScope = AssistantTestKeys::scope;

// The factories throw on a wrong length instead of cutting or padding, and each type reports its
// own kind, so a caller can tell which input was bad.
TEST(AssistantKeysTest, KeysHaveTheirExactSizesAndOnlyRedactedTexts)
{
    // One byte too few, one too many and none at all: 32 is the only size between the first two.
    for (int size : {31, 33, 0}) {
        SCOPED_TRACE(size);
        EXPECT_EQ(failure([&] { AssistantRecoveryKey::fromRawRepresentation(QByteArray(size, 'k')); }),
                  Kind::invalidRecoveryKey);
        EXPECT_EQ(failure([&] { AssistantDataKey::fromRawRepresentation(QByteArray(size, 'k')); }),
                  Kind::invalidDataKey);
    }
    // Key ids are half as long as the keys: 16 bytes.
    for (int size : {15, 17})
        EXPECT_EQ(failure([&] { AssistantKeyID::fromRawRepresentation(QByteArray(size, 'k')); }),
                  Kind::invalidKeyID);

    const QByteArray raw = bytesFrom(0, 32);
    const AssistantRecoveryKey recovery = AssistantRecoveryKey::fromRawRepresentation(raw);
    // view() points into the temporary copy, which lives until the end of this full expression.
    // Keeping the view in a variable would leave it dangling.
    EXPECT_EQ(recovery.copyRawRepresentation().view(), raw);
    const AssistantDataKey data = AssistantDataKey::fromRawRepresentation(bytesFrom(0x20, 32));
    const AssistantKeyID keyID = AssistantKeyID::fromRawRepresentation(bytesFrom(0x40, 16));
    const AssistantKeyBundle bundle(recovery, data, keyID);

    EXPECT_EQ(recovery.debugDescription(), "AssistantRecoveryKey(<redacted>)");
    EXPECT_EQ(data.debugDescription(), "AssistantDataKey(<redacted>)");
    // The bundle's text gives the length of the key id but not its bytes, and shows nothing of the
    // two secrets, not even their size.
    EXPECT_EQ(bundle.debugDescription(),
              "AssistantKeyBundle(recoverySecret: <redacted>, dataKey: <redacted>, keyID: 16 bytes)");
}

// Every inequality here changes a single field and keeps the rest equal, so a comparison that
// skipped that field would fail its own line.
TEST(AssistantKeysTest, EqualityComparesEveryKeyField)
{
    const AssistantRecoveryKey recovery = AssistantRecoveryKey::fromRawRepresentation(bytesFrom(0, 32));
    const AssistantRecoveryKey otherRecovery = AssistantRecoveryKey::fromRawRepresentation(bytesFrom(1, 32));
    const AssistantDataKey data = AssistantDataKey::fromRawRepresentation(bytesFrom(0x20, 32));
    const AssistantDataKey otherData = AssistantDataKey::fromRawRepresentation(bytesFrom(0x21, 32));
    const AssistantKeyID keyID = AssistantKeyID::fromRawRepresentation(bytesFrom(0x40, 16));
    const AssistantKeyID otherKeyID = AssistantKeyID::fromRawRepresentation(bytesFrom(0x41, 16));

    // Both sides are built separately from equal bytes, so equality goes by content and not by
    // shared storage.
    EXPECT_EQ(data, AssistantDataKey::fromRawRepresentation(bytesFrom(0x20, 32)));
    EXPECT_FALSE(data == otherData);
    EXPECT_EQ((AssistantUnwrappedDataKey{keyID, data}), (AssistantUnwrappedDataKey{keyID, data}));
    EXPECT_FALSE((AssistantUnwrappedDataKey{keyID, data}) == (AssistantUnwrappedDataKey{otherKeyID, data}));
    EXPECT_FALSE((AssistantUnwrappedDataKey{keyID, data}) == (AssistantUnwrappedDataKey{keyID, otherData}));

    const AssistantKeyBundle bundle(recovery, data, keyID);
    // The bundle can also be built from an unwrapped pair, the form unwrap() returns. Both
    // constructors must give equal bundles.
    EXPECT_EQ(bundle, AssistantKeyBundle(AssistantRecoveryKey::fromRawRepresentation(bytesFrom(0, 32)),
                                         AssistantUnwrappedDataKey{keyID, data}));
    EXPECT_FALSE(bundle == AssistantKeyBundle(otherRecovery, data, keyID));
    EXPECT_FALSE(bundle == AssistantKeyBundle(recovery, otherData, keyID));
    EXPECT_FALSE(bundle == AssistantKeyBundle(recovery, data, otherKeyID));

    // Generated material is fresh each time.
    const AssistantKeyBundle a = AssistantKeyBundle::generate();
    const AssistantKeyBundle b = AssistantKeyBundle::generate();
    // Bundles from generate() must share neither the data key nor the key id. A constant or reused
    // value would show up here.
    EXPECT_FALSE(a.dataKey() == b.dataKey());
    EXPECT_NE(a.keyID(), b.keyID());
    EXPECT_EQ(a.keyID().rawRepresentation().size(), 16);
}

// An id is 22 base64url characters for 16 bytes: 21 characters carry 126 bits and the last one the
// remaining 2. Its 4 spare bits must be zero, or several texts would stand for the same bytes.
TEST(AssistantKeysTest, OpaqueIDsAreCanonicalAndOnlyMadeIdsAreTrusted)
{
    // The last of 22 characters holds 2 bits: only A, Q, g and w leave the spare bits zero.
    const QString stem = QStringLiteral("AAECAwQFBgcICQoLDA0OD");
    // These four have the values 0, 16, 32 and 48, the multiples of 16 below 64, so their low 4
    // bits are zero.
    for (const QChar last : QStringLiteral("AQgw"))
        EXPECT_TRUE(AssistantOpaqueID::untrusted(stem + last)) << last.toLatin1();
    // B, R, h and x are the direct neighbours of the accepted four, with just the lowest spare bit
    // set.
    for (const QChar last : QStringLiteral("BRhxz09-_"))
        EXPECT_FALSE(AssistantOpaqueID::untrusted(stem + last)) << last.toLatin1();
    // In order: 21 characters, 23 characters, padding, a character of the standard alphabet at the
    // right length, and a line break after a valid id. The last would slip through a pattern whose
    // end anchor allows a final newline.
    for (const QString &bad : QStringList{stem, stem + u"AA", stem + u'=',
                                          QStringLiteral("AAECAwQFBgcICQoLDA0O+w"), stem + u"A\n"})
        EXPECT_FALSE(AssistantOpaqueID::untrusted(bad)) << bad.toStdString();

    const AssistantOpaqueID generated = AssistantOpaqueID::generate();
    // Ids made in the program, by generate() or defaultConversation(), are trusted for sealing.
    // Ids read from text aren't, even when the text is canonical.
    EXPECT_TRUE(generated.isTrustedForSealing());
    EXPECT_TRUE(AssistantOpaqueID::isCanonical(generated.rawValue()));
    EXPECT_NE(generated, AssistantOpaqueID::generate());

    // Read from JSON: untrusted, yet equal (and hashed alike) to the trusted id of the same text.
    const AssistantOpaqueID read = AssistantOpaqueID::fromJson(generated.rawValue().toStdString());
    EXPECT_FALSE(read.isTrustedForSealing());
    EXPECT_EQ(read, generated);
    // The trust flag takes part in neither equality nor the hash. If the hash included it, the set
    // could hold the same id twice.
    EXPECT_EQ(QSet<AssistantOpaqueID>({read, generated}).size(), 1);
    try {
        // The text has the right length and alphabet, but its last character x has the value 49,
        // which is 110001 in binary: one spare bit is set.
        AssistantOpaqueID::fromJson("AAECAwQFBgcICQoLDA0ODx");
        // Reached only if nothing was thrown. An exception of another type isn't caught here and
        // fails the test as well.
        ADD_FAILURE() << "accepted";
    } catch (const DecodingError &error) {
        EXPECT_NE(QString::fromUtf8(error.what()).indexOf(u"Invalid opaque assistant identifier"), -1)
            << error.what();
    }
}

// The id is derived from the recovery key and the scope with no random part, so whoever holds both
// gets the same conversation without storing or exchanging its id.
TEST(AssistantKeysTest, DefaultConversationIsTheSameForTheSameKeyAndScope)
{
    const AssistantRecoveryKey key = AssistantRecoveryKey::fromRawRepresentation(bytesFrom(0, 32));
    const AssistantOpaqueID id = AssistantOpaqueID::defaultConversation(key, workedScope);
    // Python's cryptography, Node's crypto and `openssl kdf` gave this value independently.
    EXPECT_EQ(id.rawValue(), "LL3Iqf-Li_OHc83Y_KR3mw");
    EXPECT_TRUE(id.isTrustedForSealing());
    // White space around the scope is trimmed before the derivation, so it doesn't lead to a
    // second conversation.
    EXPECT_EQ(AssistantOpaqueID::defaultConversation(key, u"  " + workedScope + u"\n").rawValue(),
              id.rawValue());
    EXPECT_NE(AssistantOpaqueID::defaultConversation(
                  AssistantRecoveryKey::fromRawRepresentation(bytesFrom(1, 32)), workedScope),
              id);
    // A change in the last character of the scope is enough to give another id.
    EXPECT_NE(AssistantOpaqueID::defaultConversation(key, workedScope.chopped(1) + u'1'), id);

    // 512 bytes is the largest scope that is accepted.
    EXPECT_NO_THROW(AssistantOpaqueID::defaultConversation(key, QString(512, u'x')));
    // White space alone trims to nothing and is refused like an empty scope. The limit counts
    // UTF-8 bytes: 256 times U+00E9 at 2 bytes each plus one x makes 513, though the string has
    // only 257 characters.
    for (const QString &bad : QStringList{QString(), QStringLiteral(" \n\t"), QString(513, u'x'),
                                          QString(256, QChar(0xe9)) + u'x'})
        EXPECT_EQ(failure([&] { AssistantOpaqueID::defaultConversation(key, bad); }), Kind::invalidOpaqueID)
            << bad.size();
}

} // namespace
