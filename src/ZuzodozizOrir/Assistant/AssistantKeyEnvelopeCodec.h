#pragma once

#include "ZuzodozizOrir/Assistant/AssistantKeys.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QStringView>

namespace ZuzodozizOrir {

// The key wrap: an account's data key encrypted with AES-256-GCM directly under the recovery key and
// bound to the account id and the key id, as an 81-byte blob (magic, version, key id in clear, nonce,
// wrapped key, tag) that any device knowing the recovery key can open. The recovery key is used raw as
// the wrapping key here because every device reads this format; no other code encrypts with it.
// Stateless; every call may run on any thread. Failures throw AssistantCiphertextError.
class AssistantKeyEnvelopeCodec {
public:
    AssistantKeyEnvelopeCodec() = delete;

    static constexpr quint8 version = 1;
    static constexpr qsizetype envelopeByteCount = 81;

    // `accountID` must pass assistantIsValidTranscriptIdentifier (invalidTranscriptContext); the nonce
    // must be 12 bytes (invalidNonce).
    static QByteArray wrap(const AssistantDataKey &dataKey, const AssistantRecoveryKey &key,
                           const QString &accountID, const AssistantKeyID &keyID, QByteArrayView nonce);
    // The same with 12 fresh random bytes as nonce.
    static QByteArray wrap(const AssistantDataKey &dataKey, const AssistantRecoveryKey &key,
                           const QString &accountID, const AssistantKeyID &keyID);

    // The key id found in the blob and the data key. A blob of the wrong size or magic is
    // invalidEnvelope, another version unsupportedVersion, and whatever only the key can tell (another
    // recovery key or account, altered bytes) authenticationFailed. A caller that expects a particular
    // key id compares it itself.
    static AssistantUnwrappedDataKey unwrap(QByteArrayView blob, const AssistantRecoveryKey &key,
                                            const QString &accountID);
};

} // namespace ZuzodozizOrir
