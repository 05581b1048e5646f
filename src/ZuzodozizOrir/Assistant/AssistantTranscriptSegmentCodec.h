#pragma once

#include "ZuzodozizOrir/Assistant/AssistantKeys.h"
#include "ZuzodozizOrir/Assistant/AssistantTranscriptSegmentContext.h"

#include <QByteArray>
#include <QByteArrayView>

namespace ZuzodozizOrir {

// The transcript segment blob: a piece of the transcript sealed with AES-256-GCM under the account's data
// key (used directly, no derivation) and bound to its context and key id. Layout: magic, version, key id
// in clear, nonce, ciphertext, tag; at most 5 MiB. Stateless; may run on any thread at once. A 5 MiB
// segment takes milliseconds: callers on a GUI thread run it through a worker (QtConcurrent).
// Failures throw AssistantCiphertextError.
class AssistantTranscriptSegmentCodec {
public:
    AssistantTranscriptSegmentCodec() = delete;

    static constexpr quint8 version = 1;
    static constexpr qsizetype maximumEnvelopeBytes = 5'242'880;
    static constexpr qsizetype maximumPlaintextBytes = 5'242'831;

    // payloadTooLarge above the plaintext limit, invalidNonce unless 12 bytes, encryptionFailed when
    // the cipher fails.
    static QByteArray seal(QByteArrayView plaintext, const AssistantDataKey &key, const AssistantKeyID &keyID,
                           const AssistantTranscriptSegmentContext &context, QByteArrayView nonce);
    // The same with 12 fresh random bytes as nonce.
    static QByteArray seal(QByteArrayView plaintext, const AssistantDataKey &key, const AssistantKeyID &keyID,
                           const AssistantTranscriptSegmentContext &context);
    static QByteArray seal(QByteArrayView plaintext, const AssistantUnwrappedDataKey &key,
                           const AssistantTranscriptSegmentContext &context);

    // payloadTooLarge for a blob above 5 MiB (before anything else), invalidEnvelope for one of 48 bytes
    // or fewer or another magic, unsupportedVersion for another version, authenticationFailed for
    // another key id (without decrypting), another context or altered bytes.
    static QByteArray open(QByteArrayView blob, const AssistantDataKey &key,
                           const AssistantKeyID &expectedKeyID,
                           const AssistantTranscriptSegmentContext &expectedContext);
    static QByteArray open(QByteArrayView blob, const AssistantUnwrappedDataKey &key,
                           const AssistantTranscriptSegmentContext &expectedContext);

    // The additional data bound into every segment: the label and 0x00, then the format version,
    // account, thread and segment ids, revision, previous hash and key id, each with a 4-byte length.
    static QByteArray additionalData(const AssistantTranscriptSegmentContext &context,
                                     const AssistantKeyID &keyID);
};

} // namespace ZuzodozizOrir
