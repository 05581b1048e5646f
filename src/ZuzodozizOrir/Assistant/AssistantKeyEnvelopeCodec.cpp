/*
 * Seals a data key under a recovery key with AES-256-GCM into a blob of fixed size, and opens such
 * a blob again. The blob carries the key id in clear but not the account id, which enters only the
 * additional data, so unwrap needs the same account id that wrap was given. Both directions build
 * that data with one helper; changing it would make blobs sealed earlier fail authentication.
 */
#include "ZuzodozizOrir/Assistant/AssistantKeyEnvelopeCodec.h"

#include "ZuzodozizOrir/Assistant/AssistantCiphertextError.h"
#include "ZuzodozizOrir/Assistant/AssistantFormat.h"
#include "ZuzodozizOrir/Assistant/AssistantPrimitives.h"

namespace ZuzodozizOrir {

namespace {

using Kind = AssistantCiphertextError::Kind;
namespace Format = AssistantFormat;

static_assert(AssistantKeyEnvelopeCodec::envelopeByteCount == qsizetype(Format::keyWrapBlobBytes));
static_assert(AssistantKeyEnvelopeCodec::version == Format::keyWrapVersion);

// The header takes 4 + 1 + 16 = 21 bytes, so the nonce starts at 21, the wrapped key at 33 and the
// tag at 65, ending at 81.
constexpr qsizetype nonceOffset = qsizetype(Format::keyWrapHeaderBytes);
constexpr qsizetype ciphertextOffset = nonceOffset + qsizetype(Format::nonceBytes);
constexpr qsizetype tagOffset = ciphertextOffset + qsizetype(Format::keyBytes);

// Label and 0x00, then the account id and the key id, each with a 4-byte length.
QByteArray keyWrapAAD(const QString &accountID, const AssistantKeyID &keyID)
{
    // A three-letter ASCII account id gives 28 + 1 + 4 + 3 + 4 + 16 = 56 bytes.
    QByteArray aad = assistantFormatBytes(Format::keyWrapLabel).toByteArray();
    aad.append('\0');
    AssistantBytes::appendLengthPrefixed32(aad, accountID.toUtf8());
    AssistantBytes::appendLengthPrefixed32(aad, keyID.rawRepresentation());
    return aad;
}

} // namespace

// The caller must never pass the same nonce twice for one recovery key: GCM loses both its secrecy
// and its authentication when a nonce repeats.
QByteArray AssistantKeyEnvelopeCodec::wrap(const AssistantDataKey &dataKey, const AssistantRecoveryKey &key,
                                           const QString &accountID, const AssistantKeyID &keyID,
                                           QByteArrayView nonce)
{
    if (!assistantIsValidTranscriptIdentifier(accountID))
        throw AssistantCiphertextError(Kind::invalidTranscriptContext);
    if (nonce.size() != qsizetype(Format::nonceBytes))
        throw AssistantCiphertextError(Kind::invalidNonce);
    QByteArray blob(envelopeByteCount, '\0');
    char *out = blob.data();
    std::copy(Format::keyWrapMagic.begin(), Format::keyWrapMagic.end(), out);
    out[4] = char(version);
    std::copy(keyID.rawRepresentation().begin(), keyID.rawRepresentation().end(), out + 5);
    std::copy(nonce.begin(), nonce.end(), out + nonceOffset);
    // GCM ciphertext is as long as its plaintext, so the 32 key bytes fit exactly between nonce
    // and tag.
    if (!AssistantCrypto::aesGcmSeal(key.material().view(), nonce, keyWrapAAD(accountID, keyID),
                                     dataKey.material().view(), out + ciphertextOffset, out + tagOffset))
        throw AssistantCiphertextError(Kind::encryptionFailed);
    return blob;
}

QByteArray AssistantKeyEnvelopeCodec::wrap(const AssistantDataKey &dataKey, const AssistantRecoveryKey &key,
                                           const QString &accountID, const AssistantKeyID &keyID)
{
    // Checked before the nonce is drawn, so a bad account id uses no randomness; the overload
    // called below checks it again.
    if (!assistantIsValidTranscriptIdentifier(accountID))
        throw AssistantCiphertextError(Kind::invalidTranscriptContext);
    return wrap(dataKey, key, accountID, keyID, assistantSecureRandomBytes(qsizetype(Format::nonceBytes)));
}

AssistantUnwrappedDataKey AssistantKeyEnvelopeCodec::unwrap(QByteArrayView blob,
                                                            const AssistantRecoveryKey &key,
                                                            const QString &accountID)
{
    if (!assistantIsValidTranscriptIdentifier(accountID))
        throw AssistantCiphertextError(Kind::invalidTranscriptContext);
    // The exact size is settled first, which keeps every fixed-offset read below within the blob.
    if (blob.size() != envelopeByteCount || !blob.startsWith(assistantFormatBytes(Format::keyWrapMagic)))
        throw AssistantCiphertextError(Kind::invalidEnvelope);
    if (quint8(blob.at(4)) != version)
        throw AssistantCiphertextError(Kind::unsupportedVersion);
    // This id is still unauthenticated, but it goes into the additional data, so a changed id
    // fails the tag check.
    const AssistantKeyID keyID = AssistantKeyID::fromRawRepresentation(blob.sliced(5, Format::keyIDBytes));
    SecretBytes dataKey(Format::keyBytes);
    // A wrong recovery key, another account id and altered bytes all end in the same
    // authenticationFailed.
    if (!AssistantCrypto::aesGcmOpen(
            key.material().view(), blob.sliced(nonceOffset, Format::nonceBytes), keyWrapAAD(accountID, keyID),
            blob.sliced(ciphertextOffset, Format::keyBytes), blob.sliced(tagOffset, Format::tagBytes),
            reinterpret_cast<char *>(dataKey.data())))
        throw AssistantCiphertextError(Kind::authenticationFailed);
    return {keyID, AssistantDataKey::fromRawRepresentation(std::move(dataKey))};
}

} // namespace ZuzodozizOrir
