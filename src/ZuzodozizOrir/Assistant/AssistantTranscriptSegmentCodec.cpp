/*
 * Packs a plaintext into one sealed blob and unpacks it again under the same data key. Every
 * overload of `seal` ends in the one that takes a nonce, which writes the clear header and lets
 * the cipher fill in the rest; `open` checks the same fields in cheap-to-costly order before it
 * decrypts. Both sides build their additional data through one function, so a blob opens when the
 * caller supplies the same context and key id that it was sealed with. Failures leave by
 * exception, and no partial result is returned.
 */
#include "ZuzodozizOrir/Assistant/AssistantTranscriptSegmentCodec.h"

#include "ZuzodozizOrir/Assistant/AssistantCiphertextError.h"
#include "ZuzodozizOrir/Assistant/AssistantFormat.h"
#include "ZuzodozizOrir/Assistant/AssistantPrimitives.h"

namespace ZuzodozizOrir {

namespace {

using Kind = AssistantCiphertextError::Kind;
namespace Format = AssistantFormat;

// The header spells its limits out as plain numbers; these assertions stop the build if one of
// them drifts from the shared format constants.
static_assert(AssistantTranscriptSegmentCodec::version == Format::segmentVersion);
static_assert(AssistantTranscriptSegmentCodec::maximumEnvelopeBytes ==
              qsizetype(Format::segmentMaximumBlobBytes));
static_assert(AssistantTranscriptSegmentCodec::maximumPlaintextBytes ==
              qsizetype(Format::segmentMaximumPlaintextBytes));

// Offsets follow from the field sizes, so that `seal` and `open` cannot disagree on where the
// nonce and ciphertext start.
constexpr qsizetype nonceOffset = qsizetype(Format::segmentHeaderBytes);
constexpr qsizetype ciphertextOffset = nonceOffset + qsizetype(Format::nonceBytes);
constexpr qsizetype overhead = qsizetype(Format::segmentOverheadBytes);

} // namespace

// Each variable field carries its own length, so neighbouring fields cannot run into each other:
// account "ab" with thread "c" gives other bytes than "a" with "bc". Field order and widths are
// part of the format; changing either makes existing blobs fail authentication.
QByteArray AssistantTranscriptSegmentCodec::additionalData(const AssistantTranscriptSegmentContext &context,
                                                           const AssistantKeyID &keyID)
{
    QByteArray versionField;
    AssistantBytes::appendBigEndian32(versionField, Format::segmentVersion);
    QByteArray revisionField;
    AssistantBytes::appendBigEndian64(revisionField, context.revision());

    QByteArray aad = assistantFormatBytes(Format::segmentLabel).toByteArray();
    aad.append('\0');
    AssistantBytes::appendLengthPrefixed32(aad, versionField);
    AssistantBytes::appendLengthPrefixed32(aad, context.accountID().toUtf8());
    AssistantBytes::appendLengthPrefixed32(aad, context.threadID().toUtf8());
    AssistantBytes::appendLengthPrefixed32(aad, context.segmentID().toUtf8());
    AssistantBytes::appendLengthPrefixed32(aad, revisionField);
    // For a segment without a predecessor this is empty but still written as a field of length
    // zero, so the number of fields stays constant.
    AssistantBytes::appendLengthPrefixed32(aad, context.previousEncryptedSegmentHash());
    AssistantBytes::appendLengthPrefixed32(aad, keyID.rawRepresentation());
    return aad;
}

// The caller answers for the nonce: GCM loses both secrecy and authenticity when one nonce is used
// twice under the same key. The overloads without this parameter draw a random one.
QByteArray AssistantTranscriptSegmentCodec::seal(QByteArrayView plaintext, const AssistantDataKey &key,
                                                 const AssistantKeyID &keyID,
                                                 const AssistantTranscriptSegmentContext &context,
                                                 QByteArrayView nonce)
{
    // Tested before the blob is allocated, so an oversized plaintext costs no memory.
    if (plaintext.size() > maximumPlaintextBytes)
        throw AssistantCiphertextError(Kind::payloadTooLarge);
    if (nonce.size() != qsizetype(Format::nonceBytes))
        throw AssistantCiphertextError(Kind::invalidNonce);
    // Sealed straight into the blob: no second copy of a 5 MiB ciphertext.
    QByteArray blob(overhead + plaintext.size(), Qt::Uninitialized);
    char *out = blob.data();
    // The magic fills bytes 0 to 3, which puts the version at 4 and the key id at 5, the fixed
    // positions `open` reads.
    std::copy(Format::segmentMagic.begin(), Format::segmentMagic.end(), out);
    out[4] = char(version);
    std::copy(keyID.rawRepresentation().begin(), keyID.rawRepresentation().end(), out + 5);
    std::copy(nonce.begin(), nonce.end(), out + nonceOffset);
    // GCM ciphertext is as long as the plaintext, so the tag goes directly behind it, at
    // `ciphertextOffset + plaintext.size()`, and ends the blob.
    if (!AssistantCrypto::aesGcmSeal(key.material().view(), nonce, additionalData(context, keyID), plaintext,
                                     out + ciphertextOffset, out + ciphertextOffset + plaintext.size()))
        throw AssistantCiphertextError(Kind::encryptionFailed);
    // The largest plaintext lands exactly on the limit: 5,242,831 bytes plus 49 of overhead make
    // 5,242,880, which is not above it.
    if (blob.size() > maximumEnvelopeBytes)
        throw AssistantCiphertextError(Kind::payloadTooLarge);
    return blob;
}

QByteArray AssistantTranscriptSegmentCodec::seal(QByteArrayView plaintext, const AssistantDataKey &key,
                                                 const AssistantKeyID &keyID,
                                                 const AssistantTranscriptSegmentContext &context)
{
    // Repeats the test of the overload below it so that an oversized plaintext is refused before
    // random bytes are drawn.
    if (plaintext.size() > maximumPlaintextBytes)
        throw AssistantCiphertextError(Kind::payloadTooLarge);
    return seal(plaintext, key, keyID, context, assistantSecureRandomBytes(qsizetype(Format::nonceBytes)));
}

QByteArray AssistantTranscriptSegmentCodec::seal(QByteArrayView plaintext,
                                                 const AssistantUnwrappedDataKey &key,
                                                 const AssistantTranscriptSegmentContext &context)
{
    return seal(plaintext, key.dataKey, key.keyID, context);
}

QByteArray AssistantTranscriptSegmentCodec::open(QByteArrayView blob, const AssistantDataKey &key,
                                                 const AssistantKeyID &expectedKeyID,
                                                 const AssistantTranscriptSegmentContext &expectedContext)
{
    if (blob.size() > maximumEnvelopeBytes)
        throw AssistantCiphertextError(Kind::payloadTooLarge);
    // The length test has to come first: it guarantees that the fixed-position reads further down,
    // the version byte, key id, nonce and tag, stay inside the blob.
    if (blob.size() < overhead || !blob.startsWith(assistantFormatBytes(Format::segmentMagic)))
        throw AssistantCiphertextError(Kind::invalidEnvelope);
    if (quint8(blob.at(4)) != version)
        throw AssistantCiphertextError(Kind::unsupportedVersion);
    // Key ids are not secret: an ordinary comparison, and no decryption under the wrong key.
    if (blob.sliced(5, Format::keyIDBytes) != expectedKeyID.rawRepresentation())
        throw AssistantCiphertextError(Kind::authenticationFailed);
    // Cannot be negative after the length test above; a blob of exactly `overhead` bytes gives 0
    // and opens to an empty plaintext.
    const qsizetype length = blob.size() - overhead;
    QByteArray plaintext(length, Qt::Uninitialized);
    // The context comes from the caller, not from the blob, so a wrong revision or thread id shows
    // up as a tag mismatch. The buffer is handed out only after the cipher reports success;
    // otherwise the exception discards it.
    if (!AssistantCrypto::aesGcmOpen(
            key.material().view(), blob.sliced(nonceOffset, Format::nonceBytes),
            additionalData(expectedContext, expectedKeyID), blob.sliced(ciphertextOffset, length),
            blob.sliced(ciphertextOffset + length, Format::tagBytes), plaintext.data()))
        throw AssistantCiphertextError(Kind::authenticationFailed);
    return plaintext;
}

QByteArray AssistantTranscriptSegmentCodec::open(QByteArrayView blob, const AssistantUnwrappedDataKey &key,
                                                 const AssistantTranscriptSegmentContext &expectedContext)
{
    return open(blob, key.dataKey, key.keyID, expectedContext);
}

} // namespace ZuzodozizOrir
