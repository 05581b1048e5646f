// The event envelope codec: the known answer, the legacy version it only opens, the order of its checks
// (damage is invalidEnvelope, a wrong key or account authenticationFailed) and its nonce source.
#include "ZuzodozizOrir/Assistant/AssistantCiphertextCodec.h"
#include "ZuzodozizOrir/Assistant/AssistantPrimitives.h"

#include "AssistantTestKeys.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace ZuzodozizOrir;
using namespace AssistantTestKeys;
using Kind = AssistantCiphertextError::Kind;

namespace {

// Exercises sealing a payload into an envelope and opening it again. seal() asks the codec's nonce
// source for a nonce and binds the payload to a key epoch, an account scope, a thread id and an
// event id; open() takes the envelope with the caller's key and scope and gives back the plaintext
// and both ids. Only trusted ids can be sealed, and opening an envelope is one way an id becomes
// trusted. A fixed nonce makes results repeatable, while the default codec draws fresh ones.
AssistantCiphertextCodec fixedNonceCodec()
{
    return AssistantCiphertextCodec([] { return nonce(); });
}

// Built from the key and the scope, this id may be sealed straight away, unlike one made by
// untrusted() from the same text.
AssistantOpaqueID thread()
{
    return AssistantOpaqueID::defaultConversation(recoveryKey(), scope);
}

TEST(AssistantCiphertextCodecTest, KnownAnswerRoundTripAndTrust)
{
    const AssistantOpaqueID threadID = thread();
    const AssistantOpaqueID generated = AssistantOpaqueID::generate();
    const AssistantCiphertextEnvelope sealed =
        fixedNonceCodec().seal(helloPayload, recoveryKey(), 1, scope, threadID, generated);
    EXPECT_EQ(sealed.version, 2u);
    EXPECT_EQ(sealed.accountScopeIdentifier, scope);
    EXPECT_EQ(sealed.nonce, AssistantBase64URL::encode(nonce()));
    // Base64url turns every 3 bytes into 4 characters: 111 / 3 = 37 groups, and 37 * 4 = 148.
    EXPECT_EQ(sealed.ciphertext.size(), 148); // 111 bytes unpadded
    // A 16-byte tag makes five full groups (20 characters) and one spare byte that takes 2 more,
    // without padding.
    EXPECT_EQ(sealed.tag.size(), 22);

    // The nonce is read from the envelope, so a codec with a different nonce source can open it.
    const AssistantOpenedEvent opened = AssistantCiphertextCodec().open(sealed, recoveryKey(), scope);
    EXPECT_EQ(opened.plaintext, helloPayload);
    EXPECT_EQ(opened.threadID, threadID);
    EXPECT_TRUE(opened.threadID.isTrustedForSealing());
    EXPECT_TRUE(opened.eventID.isTrustedForSealing());

    // The known answer for event id AAECAwQFBgcICQoLDA0ODw, epoch 1: read from JSON the id is untrusted and
    // cannot be sealed; an opened envelope's ids can.
    const AssistantOpaqueID fromJson = AssistantOpaqueID::fromJson(eventID.toStdString());
    EXPECT_EQ(
        failure([&] { fixedNonceCodec().seal(helloPayload, recoveryKey(), 1, scope, threadID, fromJson); }),
        Kind::invalidOpaqueID);
    // The legacy fixture carries the known ids; once opened they are trusted and seal the known answer.
    QFile file(QStringLiteral(TARSEL_TEST_DATA_DIR "/Assistant/event-envelope-v1.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // trimmed() removes whitespace around the file's JSON, such as a final line break. The scope
    // text can be arbitrary because a version-1 envelope carries none to compare it with.
    const AssistantOpenedEvent legacy =
        AssistantCiphertextCodec().open(AssistantCiphertextEnvelope::fromBytes(file.readAll().trimmed()),
                                        recoveryKey(), QStringLiteral("ignored"));
    EXPECT_EQ(legacy.plaintext, helloPayload);
    EXPECT_EQ(legacy.eventID.rawValue(), eventID);
    // Key, epoch, scope, ids, payload and nonce are all fixed here, which is what allows a
    // comparison with a constant.
    const AssistantCiphertextEnvelope golden =
        fixedNonceCodec().seal(helloPayload, recoveryKey(), 1, scope, legacy.threadID, legacy.eventID);
    // Python's cryptography and Node's crypto gave this hash independently.
    EXPECT_EQ(golden.ciphertextHash, "497c2efa11517cda03f735be4e0151c8cb1c6f7a1b9abda5c65b12d16aa0eb3b");
    // The hash covers the decoded bytes in the order nonce, ciphertext, tag, not their base64url
    // text. The ids and the epoch are not part of it.
    EXPECT_EQ(golden.ciphertextHash,
              AssistantCrypto::sha256Hex(QByteArray(*AssistantBase64URL::decode(golden.nonce) +
                                                    *AssistantBase64URL::decode(golden.ciphertext) +
                                                    *AssistantBase64URL::decode(golden.tag))));

    // Fresh nonces: two seals of the same payload share nothing but the ids.
    const AssistantCiphertextCodec codec;
    const AssistantCiphertextEnvelope a =
        codec.seal(helloPayload, recoveryKey(), 1, scope, threadID, generated);
    const AssistantCiphertextEnvelope b =
        codec.seal(helloPayload, recoveryKey(), 1, scope, threadID, generated);
    EXPECT_NE(a.nonce, b.nonce);
    EXPECT_NE(a.ciphertext, b.ciphertext);
    EXPECT_NE(a.ciphertextHash, b.ciphertextHash);
}

TEST(AssistantCiphertextCodecTest, SizesAndSealingRefusals)
{
    const AssistantOpaqueID threadID = thread();
    const AssistantOpaqueID event = AssistantOpaqueID::generate();
    const AssistantCiphertextCodec codec;

    // An empty payload is valid: the ciphertext text is empty, yet the envelope still opens.
    // open() is not told about epoch 7; it takes the epoch from the envelope.
    const AssistantCiphertextEnvelope empty = codec.seal({}, recoveryKey(), 7, scope, threadID, event);
    EXPECT_EQ(empty.ciphertext, QString());
    EXPECT_TRUE(codec.open(empty, recoveryKey(), scope).plaintext.isEmpty());
    // Exactly the maximum passes in both directions; the table below adds one byte and expects
    // payloadTooLarge.
    const QByteArray largest(AssistantCiphertextCodec::maximumPlaintextBytes, 'x');
    EXPECT_EQ(codec.open(codec.seal(largest, recoveryKey(), 1, scope, threadID, event), recoveryKey(), scope)
                  .plaintext,
              largest);

    struct Case {
        const char *name;
        std::function<void()> seal;
        Kind expected;
    };
    // Each row spoils one argument and keeps the others valid, so the expected kind can only come
    // from that argument.
    const QList<Case> cases = {
        {"epoch 0", [&] { codec.seal({}, recoveryKey(), 0, scope, threadID, event); }, Kind::invalidKeyEpoch},
        {"scope with a final line break",
         [&] { codec.seal({}, recoveryKey(), 1, scope + u'\n', threadID, event); },
         Kind::invalidAccountScope},
        {"upper-case scope", [&] { codec.seal({}, recoveryKey(), 1, scope.toUpper(), threadID, event); },
         Kind::invalidAccountScope},
        {"untrusted thread",
         [&] {
             // The same text as the accepted thread id; only the trust mark differs.
             codec.seal({}, recoveryKey(), 1, scope, *AssistantOpaqueID::untrusted(threadID.rawValue()),
                        event);
         },
         Kind::invalidOpaqueID},
        {"one byte too many",
         [&] { codec.seal(QByteArray(largest + 'x'), recoveryKey(), 1, scope, threadID, event); },
         Kind::payloadTooLarge},
        {"16-byte nonce",
         [&] {
             // The codec checks the length of what its nonce source returns instead of relying on
             // the source.
             AssistantCiphertextCodec([] {
                 return QByteArray(16, 'n');
             }).seal({}, recoveryKey(), 1, scope, threadID, event);
         },
         Kind::invalidNonce},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(failure(c.seal), c.expected);
    }
    // The nonce source's own error passes through unchanged.
    struct SourceFailed : std::exception {};
    // The return type has to be written out: a body that only throws would be deduced as void,
    // which does not fit a source of QByteArray.
    EXPECT_THROW(AssistantCiphertextCodec([]() -> QByteArray {
                     throw SourceFailed();
                 }).seal({}, recoveryKey(), 1, scope, threadID, event),
                 SourceFailed);
}

TEST(AssistantCiphertextCodecTest, OpeningTellsDamageFromForgery)
{
    const AssistantCiphertextCodec codec;
    // Epoch 3 leaves room for the "other epoch" row to use 4, which is a valid number but not the
    // one sealed.
    const AssistantCiphertextEnvelope good =
        codec.seal(helloPayload, recoveryKey(), 3, scope, thread(), AssistantOpaqueID::generate());
    // Well formed, with the prefix and 64 hex digits, so it is refused for being another account
    // and not for its shape.
    const QString otherScope = QStringLiteral("account-v1-") + QString(64, u'0');

    // A ciphertext with one byte changed, with the hash left alone and with the hash recomputed.
    QByteArray changedBytes = *AssistantBase64URL::decode(good.ciphertext);
    // Flipping the lowest bit always changes the byte and keeps the length, so no size check can
    // be what fails.
    changedBytes[0] = char(changedBytes[0] ^ 1);
    AssistantCiphertextEnvelope stale = good;
    stale.ciphertext = AssistantBase64URL::encode(changedBytes);
    AssistantCiphertextEnvelope rehashed = stale;
    // With the hash matching the changed bytes, the hash check passes and only authentication is
    // left to notice the change.
    rehashed.ciphertextHash = AssistantCrypto::sha256Hex(QByteArray(
        *AssistantBase64URL::decode(good.nonce) + changedBytes + *AssistantBase64URL::decode(good.tag)));

    struct Case {
        const char *name;
        // Edits the row's own copy of the envelope in place; rows that test only the caller's
        // scope leave it alone.
        std::function<void(AssistantCiphertextEnvelope &)> change;
        QString callerScope;
        Kind expected;
    };
    // Format and hash faults are reported before authentication is tried. The epoch and event id
    // are outside the hash, so changing them gets as far as authentication, which does cover them.
    // A malformed caller scope counts as a mismatch, since the envelope itself is undamaged. The
    // padded tag is cut to 20 characters before "==" is added, so it keeps its length of 22 and
    // only the padding gives it away.
    const QList<Case> cases = {
        {"version 3", [](auto &e) { e.version = 3; }, scope, Kind::unsupportedVersion},
        {"version 2 without scope", [](auto &e) { e.accountScopeIdentifier.reset(); }, scope,
         Kind::invalidEnvelope},
        {"version 1 with scope", [](auto &e) { e.version = 1; }, scope, Kind::invalidEnvelope},
        {"envelope scope with a line break", [](auto &e) { *e.accountScopeIdentifier += u'\n'; }, scope,
         Kind::invalidEnvelope},
        {"epoch 0", [](auto &e) { e.keyEpoch = 0; }, scope, Kind::invalidKeyEpoch},
        {"another account", [](auto &) {}, otherScope, Kind::authenticationFailed},
        {"caller scope with a line break", [](auto &) {}, scope + u'\n', Kind::authenticationFailed},
        {"padded nonce", [](auto &e) { e.nonce += u"=="; }, scope, Kind::invalidEnvelope},
        {"padded tag", [](auto &e) { e.tag = e.tag.left(20) + u"=="; }, scope, Kind::invalidEnvelope},
        {"ciphertext text too long", [](auto &e) { e.ciphertext = QString(1'398'105, u'A'); }, scope,
         Kind::invalidEnvelope},
        {"upper-case hash digit", [](auto &e) { e.ciphertextHash = e.ciphertextHash.toUpper(); }, scope,
         Kind::invalidEnvelope},
        {"hash with a line break", [](auto &e) { e.ciphertextHash += u'\n'; }, scope, Kind::invalidEnvelope},
        {"hash of other bytes", [](auto &e) { e.ciphertextHash = QString(64, u'0'); }, scope,
         Kind::invalidEnvelope},
        {"ciphertext changed, hash left", [&](auto &e) { e = stale; }, scope, Kind::invalidEnvelope},
        {"ciphertext changed, hash recomputed", [&](auto &e) { e = rehashed; }, scope,
         Kind::authenticationFailed},
        {"other epoch", [](auto &e) { e.keyEpoch = 4; }, scope, Kind::authenticationFailed},
        {"other event id", [](auto &e) { e.eventID = *AssistantOpaqueID::untrusted(eventID); }, scope,
         Kind::authenticationFailed},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Starts from the good envelope each time, so changes do not pile up from row to row.
        AssistantCiphertextEnvelope envelope = good;
        c.change(envelope);
        EXPECT_EQ(failure([&] { codec.open(envelope, recoveryKey(), c.callerScope); }), c.expected);
    }
    // A key of valid length but other content gives the same kind as another account does.
    const AssistantRecoveryKey otherKey = AssistantRecoveryKey::fromRawRepresentation(QByteArray(32, '\x07'));
    EXPECT_EQ(failure([&] { codec.open(good, otherKey, scope); }), Kind::authenticationFailed);
}

TEST(AssistantCiphertextCodecTest, LegacyVersionOpensWhateverScopeIsPassed)
{
    QFile file(QStringLiteral(TARSEL_TEST_DATA_DIR "/Assistant/event-envelope-v1.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const AssistantCiphertextEnvelope legacy =
        AssistantCiphertextEnvelope::fromBytes(file.readAll().trimmed());
    // Stops the test if the fixture is not version 1, because the scope checks below would then
    // prove nothing.
    ASSERT_EQ(legacy.version, 1u);
    const AssistantCiphertextCodec codec;
    // Even a null scope is accepted, as nothing in a version-1 envelope is compared with it.
    for (const QString &callerScope : QStringList{scope, QString(), QStringLiteral("anything")})
        EXPECT_EQ(codec.open(legacy, recoveryKey(), callerScope).plaintext, helloPayload);
    AssistantCiphertextEnvelope moved = legacy;
    // A well-formed id, but not the one sealed: the old version ignores the scope and still binds
    // the thread id.
    moved.threadID = *AssistantOpaqueID::untrusted(eventID);
    EXPECT_EQ(failure([&] { codec.open(moved, recoveryKey(), scope); }), Kind::authenticationFailed);
}

} // namespace
