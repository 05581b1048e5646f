/*
 * Encrypts one conversation event into an envelope and turns such an envelope back into its
 * payload. Both directions check their input, build the same context bytes from version, epoch,
 * scope and ids, derive the event's key from them and then run AES-GCM. Any difference in those
 * bytes between sealing and opening gives another key and other additional data, so the tag check
 * fails. The checks run from cheap to costly, and their order decides which error kind the caller
 * sees.
 */
#include "ZuzodozizOrir/Assistant/AssistantCiphertextCodec.h"

#include "ZuzodozizOrir/Assistant/AssistantCiphertextError.h"
#include "ZuzodozizOrir/Assistant/AssistantFormat.h"
#include "ZuzodozizOrir/Assistant/AssistantPrimitives.h"

namespace ZuzodozizOrir {

namespace {

using Kind = AssistantCiphertextError::Kind;
namespace Format = AssistantFormat;

// The codec, the envelope and the format each state these numbers, so a change to one alone stops
// the build.
static_assert(AssistantCiphertextCodec::version == Format::eventEnvelopeVersion);
static_assert(AssistantCiphertextCodec::legacyVersion == Format::eventEnvelopeLegacyVersion);
static_assert(AssistantCiphertextCodec::maximumPlaintextBytes ==
              qsizetype(Format::eventMaximumPlaintextBytes));
static_assert(AssistantCiphertextEnvelope::currentVersion == Format::eventEnvelopeVersion);
static_assert(AssistantCiphertextEnvelope::legacyVersion == Format::eventEnvelopeLegacyVersion);

// `aad` goes to AES-GCM as additional data, `info` to HKDF. Stored events can be opened only as
// long as both are built byte for byte as they were at sealing.
struct BoundFields {
    QByteArray aad;
    QByteArray info;
};

// The additional data and the key-derivation info of one event. Version 1 carries no account scope.
BoundFields boundFields(quint32 version, quint32 keyEpoch, const QString &accountScope,
                        const QString &threadID, const QString &eventID)
{
    // Every version but 2 would take the version 1 labels here; `open` has refused other numbers
    // before calling.
    const bool scoped = version == Format::eventEnvelopeVersion;
    BoundFields fields;
    fields.aad =
        assistantFormatBytes(scoped ? Format::eventAADLabelV2 : Format::eventAADLabelV1).toByteArray();
    fields.aad.append('\0');
    AssistantBytes::appendBigEndian32(fields.aad, version);
    AssistantBytes::appendBigEndian32(fields.aad, keyEpoch);
    // The info holds no version number, but its label differs by version, so the two versions
    // still derive different keys.
    fields.info =
        assistantFormatBytes(scoped ? Format::eventKeyLabelV2 : Format::eventKeyLabelV1).toByteArray();
    fields.info.append('\0');
    AssistantBytes::appendBigEndian32(fields.info, keyEpoch);
    // Both strings get the fields in the same order. The length prefixes keep the borders: ids
    // "ab" and "c" do not give the same bytes as "a" and "bc".
    for (QByteArray *target : {&fields.aad, &fields.info}) {
        if (scoped)
            AssistantBytes::appendLengthPrefixed(*target, accountScope);
        AssistantBytes::appendLengthPrefixed(*target, threadID);
        AssistantBytes::appendLengthPrefixed(*target, eventID);
    }
    return fields;
}

// The salt is a fixed label; what sets one event's key apart from another's is `info`. Callers
// treat an empty result as a failed derivation.
SecretBytes eventKey(const SecretBytes &recoveryKey, const QByteArray &info)
{
    return AssistantCrypto::hkdfSha256(recoveryKey.view(), assistantFormatBytes(Format::eventKeySaltLabel),
                                       info, Format::keyBytes);
}

// The order nonce, ciphertext, tag is part of the stored format, because the envelope's hash is
// taken over exactly these bytes.
QByteArray joined(QByteArrayView nonce, QByteArrayView ciphertext, QByteArrayView tag)
{
    QByteArray all;
    all.reserve(nonce.size() + ciphertext.size() + tag.size());
    all.append(nonce).append(ciphertext).append(tag);
    return all;
}

[[noreturn]] void fail(Kind kind)
{
    throw AssistantCiphertextError(kind);
}

} // namespace

AssistantCiphertextCodec::AssistantCiphertextCodec()
    : AssistantCiphertextCodec([] { return assistantSecureRandomBytes(qsizetype(Format::nonceBytes)); })
{
}

AssistantCiphertextCodec::AssistantCiphertextCodec(NonceSource nonceSource)
    : m_nonceSource(std::move(nonceSource))
{
}

// All arguments are checked before a nonce is drawn, so refused input uses none up. A payload of
// exactly 1,048,576 bytes passes, one byte more is payloadTooLarge, and an empty one is not
// refused here.
AssistantCiphertextEnvelope AssistantCiphertextCodec::seal(QByteArrayView plaintext,
                                                           const AssistantRecoveryKey &key, quint32 keyEpoch,
                                                           const QString &accountScopeIdentifier,
                                                           const AssistantOpaqueID &threadID,
                                                           const AssistantOpaqueID &eventID) const
{
    if (keyEpoch == 0)
        fail(Kind::invalidKeyEpoch);
    if (!assistantIsAccountScopeIdentifier(accountScopeIdentifier))
        fail(Kind::invalidAccountScope);
    if (!threadID.isTrustedForSealing() || !eventID.isTrustedForSealing())
        fail(Kind::invalidOpaqueID);
    if (plaintext.size() > maximumPlaintextBytes)
        fail(Kind::payloadTooLarge);
    // Sealing the same ids again under the same recovery key, scope and epoch derives the same
    // key, so only a fresh nonce keeps the two ciphertexts apart. AES-GCM loses its protection
    // when a nonce repeats under one key.
    const QByteArray nonce = m_nonceSource();
    // The source can be supplied by the caller, so its length is not taken for granted.
    if (nonce.size() != qsizetype(Format::nonceBytes))
        fail(Kind::invalidNonce);

    const BoundFields fields =
        boundFields(version, keyEpoch, accountScopeIdentifier, threadID.rawValue(), eventID.rawValue());
    const SecretBytes eventKeyBytes = eventKey(key.material(), fields.info);
    if (eventKeyBytes.isEmpty())
        fail(Kind::encryptionFailed);
    // GCM adds no padding, so the ciphertext is as long as the payload. The buffers start
    // uninitialised and are read only after the call has succeeded.
    QByteArray ciphertext(plaintext.size(), Qt::Uninitialized);
    QByteArray tag(qsizetype(Format::tagBytes), Qt::Uninitialized);
    if (!AssistantCrypto::aesGcmSeal(eventKeyBytes.view(), nonce, fields.aad, plaintext, ciphertext.data(),
                                     tag.data()))
        fail(Kind::encryptionFailed);

    AssistantCiphertextEnvelope envelope;
    envelope.version = version;
    envelope.keyEpoch = keyEpoch;
    envelope.accountScopeIdentifier = accountScopeIdentifier;
    envelope.threadID = threadID;
    envelope.eventID = eventID;
    // The hash covers the raw bytes, not their base64url texts, and `open` recomputes it after
    // decoding.
    envelope.ciphertextHash = AssistantCrypto::sha256Hex(joined(nonce, ciphertext, tag));
    envelope.nonce = AssistantBase64URL::encode(nonce);
    envelope.ciphertext = AssistantBase64URL::encode(ciphertext);
    envelope.tag = AssistantBase64URL::encode(tag);
    return envelope;
}

AssistantOpenedEvent AssistantCiphertextCodec::open(const AssistantCiphertextEnvelope &envelope,
                                                    const AssistantRecoveryKey &key,
                                                    const QString &accountScopeIdentifier) const
{
    if (envelope.version != version && envelope.version != legacyVersion)
        fail(Kind::unsupportedVersion);
    // Must come before the scope comparison below: it guarantees that a version 2 envelope has a
    // scope, which is then dereferenced without a further check.
    if (!envelope.hasSupportedVersionShape())
        fail(Kind::invalidEnvelope);
    if (envelope.keyEpoch == 0)
        fail(Kind::invalidKeyEpoch);
    // Another account's envelope is turned away here, with the same error kind as a failed tag
    // check.
    if (envelope.version == version && (!assistantIsAccountScopeIdentifier(accountScopeIdentifier) ||
                                        accountScopeIdentifier != *envelope.accountScopeIdentifier))
        fail(Kind::authenticationFailed);

    // Text shapes first, so an oversized ciphertext is refused before it is decoded.
    if (envelope.nonce.size() != qsizetype(Format::nonceTextBytes) ||
        envelope.ciphertext.size() > qsizetype(Format::eventMaximumCiphertextTextBytes) ||
        envelope.tag.size() != qsizetype(Format::tagTextBytes) ||
        !assistantIsLowerHex(envelope.ciphertextHash, qsizetype(Format::sha256HexBytes)))
        fail(Kind::invalidEnvelope);
    const std::optional<QByteArray> nonce = AssistantBase64URL::decode(envelope.nonce);
    const std::optional<QByteArray> ciphertext = AssistantBase64URL::decode(envelope.ciphertext);
    const std::optional<QByteArray> tag = AssistantBase64URL::decode(envelope.tag);
    // The decoded sizes are checked as well, since the cipher call is given raw bytes, and
    // decoding may yield nothing even for text of the right length.
    if (!nonce || nonce->size() != qsizetype(Format::nonceBytes) || !ciphertext ||
        ciphertext->size() > maximumPlaintextBytes || !tag || tag->size() != qsizetype(Format::tagBytes))
        fail(Kind::invalidEnvelope);
    // A damaged envelope is told from a forged one before any key is derived.
    const QString hash = AssistantCrypto::sha256Hex(joined(*nonce, *ciphertext, *tag));
    // The stored hash has already passed the lower-case hexadecimal check, so the Latin-1
    // conversion loses nothing.
    if (!assistantConstantTimeEqual(hash.toLatin1(), envelope.ciphertextHash.toLatin1()))
        fail(Kind::invalidEnvelope);

    // Built from the envelope's own fields, so altering its epoch or an id makes the tag check
    // fail. The empty scope stands in for version 1 only, where `boundFields` leaves it out.
    const BoundFields fields =
        boundFields(envelope.version, envelope.keyEpoch, envelope.accountScopeIdentifier.value_or(QString()),
                    envelope.threadID.rawValue(), envelope.eventID.rawValue());
    const SecretBytes eventKeyBytes = eventKey(key.material(), fields.info);
    if (eventKeyBytes.isEmpty())
        fail(Kind::authenticationFailed);
    AssistantOpenedEvent opened;
    // Filled while the tag is still being checked. On failure the local `opened` is dropped with
    // the exception, so unauthenticated bytes never reach the caller.
    opened.plaintext = QByteArray(ciphertext->size(), Qt::Uninitialized);
    if (!AssistantCrypto::aesGcmOpen(eventKeyBytes.view(), *nonce, fields.aad, *ciphertext, *tag,
                                     opened.plaintext.data()))
        fail(Kind::authenticationFailed);

    // The ids are made anew as trusted only now, because the tag check has just confirmed that
    // they belong to this ciphertext. Doing this earlier would let unverified ids be used for
    // sealing.
    std::optional<AssistantOpaqueID> threadID = AssistantOpaqueID::make(envelope.threadID.rawValue(), true);
    std::optional<AssistantOpaqueID> eventID = AssistantOpaqueID::make(envelope.eventID.rawValue(), true);
    if (!threadID || !eventID)
        fail(Kind::invalidOpaqueID);
    opened.threadID = std::move(*threadID);
    opened.eventID = std::move(*eventID);
    return opened;
}

} // namespace ZuzodozizOrir
