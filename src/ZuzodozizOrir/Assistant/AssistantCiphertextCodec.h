#pragma once

#include "ZuzodozizOrir/Assistant/AssistantCiphertextEnvelope.h"
#include "ZuzodozizOrir/Assistant/AssistantKeys.h"
#include "ZuzodozizOrir/Assistant/AssistantOpaqueID.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QStringView>

#include <functional>

namespace ZuzodozizOrir {

// An opened event envelope: the payload and the envelope's ids, now trusted for sealing (an answer in
// the same conversation may seal them again).
struct AssistantOpenedEvent {
    QByteArray plaintext;
    AssistantOpaqueID threadID;
    AssistantOpaqueID eventID;
};

// Seals and opens event envelopes. Every event gets its own AES-256-GCM key, derived with HKDF-SHA256
// from the recovery key (input keying material only), the key epoch, the account scope and the two ids;
// the same fields are bound as additional data. Seals write version 2 only; version 1 (no account
// binding) is opened, never written.
//
// A damaged envelope (bad text, wrong hash) is invalidEnvelope; a forged, mis-keyed or other-account one
// is authenticationFailed. Immutable and stateless: seal and open may run on any thread at once (the
// nonce source must allow that too). Failures throw AssistantCiphertextError, or during sealing
// whatever the nonce source throws.
class AssistantCiphertextCodec {
public:
    using NonceSource = std::function<QByteArray()>;

    static constexpr quint32 version = 2;
    static constexpr quint32 legacyVersion = 1;
    static constexpr qsizetype maximumPlaintextBytes = 1'048'576;

    // Nonces of 12 bytes from the secure random source.
    AssistantCiphertextCodec();
    explicit AssistantCiphertextCodec(NonceSource nonceSource);

    // Only ids trusted for sealing are accepted (invalidOpaqueID); the scope must be a whole account
    // scope identifier (invalidAccountScope); the epoch non-zero (invalidKeyEpoch).
    AssistantCiphertextEnvelope seal(QByteArrayView plaintext, const AssistantRecoveryKey &key,
                                     quint32 keyEpoch, const QString &accountScopeIdentifier,
                                     const AssistantOpaqueID &threadID,
                                     const AssistantOpaqueID &eventID) const;

    // A version-2 envelope opens only for the caller's own account scope; for version 1 the scope is not
    // consulted.
    AssistantOpenedEvent open(const AssistantCiphertextEnvelope &envelope, const AssistantRecoveryKey &key,
                              const QString &accountScopeIdentifier) const;

private:
    NonceSource m_nonceSource;
};

} // namespace ZuzodozizOrir
