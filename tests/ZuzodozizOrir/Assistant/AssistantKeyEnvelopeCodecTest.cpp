// The key wrap blob: the known answer, round trips, and what each kind of damage gives.
#include "ZuzodozizOrir/Assistant/AssistantKeyEnvelopeCodec.h"
#include "ZuzodozizOrir/Assistant/AssistantPrimitives.h"

#include "AssistantTestKeys.h"

#include <gtest/gtest.h>

using namespace ZuzodozizOrir;
using namespace AssistantTestKeys;
using Kind = AssistantCiphertextError::Kind;

namespace {

// wrap() gets a fixed nonce here, so the same inputs give the same blob and its digest can be
// pinned. Without the fifth argument the nonce is fresh, and no digest could be expected.
TEST(AssistantKeyEnvelopeCodecTest, KnownAnswerAndRoundTrip)
{
    const QByteArray blob =
        AssistantKeyEnvelopeCodec::wrap(dataKey(), recoveryKey(), scope, keyID(), nonce());
    // The 81 bytes are 4 of magic, 1 of version, 16 of key id and 12 of nonce, then 48 for the
    // encrypted 32-byte data key and its 16-byte tag. This is an ASSERT because the slices below
    // need that length.
    ASSERT_EQ(blob.size(), 81);
    // Python's cryptography and Node's crypto gave this digest independently.
    EXPECT_EQ(AssistantCrypto::sha256Hex(blob),
              "474a4c4bb7983ae8a284d0f7bffbadce5a5160909023440439f546f58fc34472");
    // The first four bytes spell "TTRK" and the fifth is version 1. The key id follows
    // unencrypted, so unwrap() can return it beside the data key.
    EXPECT_EQ(blob.first(21).toHex(), "5454524b01" + keyID().rawRepresentation().toHex());
    EXPECT_EQ(blob.sliced(21, 12), nonce());

    const AssistantUnwrappedDataKey unwrapped = AssistantKeyEnvelopeCodec::unwrap(blob, recoveryKey(), scope);
    EXPECT_EQ(unwrapped, (AssistantUnwrappedDataKey{keyID(), dataKey()}));

    // Fresh nonces change bytes 21 to 80 and nothing else; both open to the same key.
    const AssistantKeyBundle bundle(recoveryKey(), dataKey(), keyID());
    const QByteArray first = bundle.wrapDataKey(scope);
    const QByteArray second = bundle.wrapDataKey(scope);
    EXPECT_EQ(first.first(21), second.first(21));
    EXPECT_NE(first.sliced(21), second.sliced(21));
    EXPECT_EQ(AssistantKeyEnvelopeCodec::unwrap(first, recoveryKey(), scope),
              AssistantKeyEnvelopeCodec::unwrap(second, recoveryKey(), scope));
}

TEST(AssistantKeyEnvelopeCodecTest, RefusalsTellShapeVersionAndKeyApart)
{
    const QByteArray blob =
        AssistantKeyEnvelopeCodec::wrap(dataKey(), recoveryKey(), scope, keyID(), nonce());
    // The lambda changes a copy. Writing through operator[] detaches it from the shared data, so
    // blob itself stays intact for the cases that follow.
    const auto withByte = [&](int index, char value) {
        QByteArray changed = blob;
        changed[index] = value;
        return changed;
    };
    const AssistantRecoveryKey otherKey = AssistantRecoveryKey::fromRawRepresentation(QByteArray(32, '\x01'));
    struct Case {
        const char *name;
        QByteArray blob;
        QString account;
        bool otherRecoveryKey;
        Kind expected;
    };
    // Each row breaks one thing in a blob that opens otherwise, except the last, which breaks two
    // to show the order of the checks. A changed account, recovery key, key id, nonce or tag gives
    // the same authenticationFailed, so the error doesn't tell which of them was wrong.
    const QList<Case> cases = {
        {"80 bytes", blob.chopped(1), scope, false, Kind::invalidEnvelope},
        {"82 bytes", blob + 'x', scope, false, Kind::invalidEnvelope},
        {"other magic", withByte(3, 'S'), scope, false, Kind::invalidEnvelope},
        {"version 2", withByte(4, 2), scope, false, Kind::unsupportedVersion},
        {"other account", blob, QStringLiteral("account-v1-") + QString(64, u'0'), false,
         Kind::authenticationFailed},
        {"other recovery key", blob, scope, true, Kind::authenticationFailed},
        {"key id changed", withByte(5, 0x41), scope, false, Kind::authenticationFailed},
        {"nonce changed", withByte(21, 0), scope, false, Kind::authenticationFailed},
        {"tag changed", withByte(80, blob[80] ^ 1), scope, false, Kind::authenticationFailed},
        {"empty account", blob, QString(), false, Kind::invalidTranscriptContext},
        {"account with a space", blob, QStringLiteral("a b"), false, Kind::invalidTranscriptContext},
        // The account is judged before the blob is looked at.
        {"account with a slash, short blob", blob.first(3), QStringLiteral("a/b"), false,
         Kind::invalidTranscriptContext},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(failure([&] {
                      AssistantKeyEnvelopeCodec::unwrap(c.blob, c.otherRecoveryKey ? otherKey : recoveryKey(),
                                                        c.account);
                  }),
                  c.expected);
    }

    // wrap() applies the same account rule as unwrap(), so no blob is made under an account that
    // unwrap() would refuse.
    for (const QString &account : QStringList{QString(), QStringLiteral("a b"), QStringLiteral("a/b")})
        EXPECT_EQ(
            failure([&] { AssistantKeyEnvelopeCodec::wrap(dataKey(), recoveryKey(), account, keyID()); }),
            Kind::invalidTranscriptContext);
    // Only 12 bytes are accepted. A nonce passed as an empty array is refused too; it isn't taken
    // as a request for a fresh one.
    for (int size : {11, 13, 0})
        EXPECT_EQ(failure([&] {
                      AssistantKeyEnvelopeCodec::wrap(dataKey(), recoveryKey(), scope, keyID(),
                                                      QByteArray(size, 'n'));
                  }),
                  Kind::invalidNonce);
}

} // namespace
