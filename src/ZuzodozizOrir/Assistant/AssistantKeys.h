#pragma once

#include "ZuzodozizOrir/Assistant/AssistantCiphertextError.h"
#include "ZuzodozizOrir/Assistant/SecretBytes.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHashFunctions>
#include <QString>
#include <QStringView>

#include <memory>

class QDebug;

// The key types of the encrypted assistant history. Every key keeps its bytes in one shared, immutable,
// wiped buffer (SecretBytes): copying a key value shares that buffer and never copies the bytes, so a key
// is safe to pass between threads. The bytes leave a key only through `copyRawRepresentation()` (for the
// recovery code and the keychain) or to the codec that is allowed to use them.
//
// The recovery key is used by exactly two codecs, in the way the stored formats need: the key wrap hands
// it to AES-256-GCM as the wrapping key, and the event envelope hands it to HKDF as input keying material
// only (every event gets its own derived key; the recovery key never encrypts an event). The default
// conversation id derives from it with HKDF as well. Nothing else can reach its bytes.
namespace ZuzodozizOrir {

class AssistantCiphertextCodec;
class AssistantKeyEnvelopeCodec;
class AssistantTranscriptSegmentCodec;
class AssistantOpaqueID;

// What the two 32-byte keys share: one wiped buffer, shared by every copy of the value.
class AssistantSymmetricKey {
public:
    SecretBytes copyRawRepresentation() const { return m_material->copy(); }

protected:
    // Throws AssistantCiphertextError(`wrongSize`) unless exactly 32 bytes.
    AssistantSymmetricKey(SecretBytes bytes, AssistantCiphertextError::Kind wrongSize);
    const SecretBytes &material() const { return *m_material; }

private:
    std::shared_ptr<const SecretBytes> m_material;
};

// The user-held secret of the whole history: exactly 32 bytes. Not comparable.
class AssistantRecoveryKey : public AssistantSymmetricKey {
public:
    // Throws AssistantCiphertextError::invalidRecoveryKey unless exactly 32 bytes.
    static AssistantRecoveryKey fromRawRepresentation(QByteArrayView bytes);
    static AssistantRecoveryKey fromRawRepresentation(SecretBytes bytes);
    // 32 bytes from the secure random source.
    static AssistantRecoveryKey generate();

    // Always "AssistantRecoveryKey(<redacted>)".
    QString debugDescription() const;

private:
    explicit AssistantRecoveryKey(SecretBytes bytes);

    friend class AssistantCiphertextCodec;  // HKDF input only
    friend class AssistantKeyEnvelopeCodec; // the wrapping key
    friend class AssistantOpaqueID;         // HKDF input of the default conversation id
    friend class AssistantKeyBundle;
};

// The random key that seals transcript segments; equality is constant-time over the 32 bytes.
class AssistantDataKey : public AssistantSymmetricKey {
public:
    // Throws AssistantCiphertextError::invalidDataKey unless exactly 32 bytes.
    static AssistantDataKey fromRawRepresentation(QByteArrayView bytes);
    static AssistantDataKey fromRawRepresentation(SecretBytes bytes);
    static AssistantDataKey generate();

    // Always "AssistantDataKey(<redacted>)".
    QString debugDescription() const;
    bool operator==(const AssistantDataKey &other) const;

private:
    explicit AssistantDataKey(SecretBytes bytes);

    friend class AssistantKeyEnvelopeCodec;
    friend class AssistantTranscriptSegmentCodec;
};

// The 16-byte name of one data key; not secret, so compared and hashed byte-wise.
class AssistantKeyID {
public:
    // Throws AssistantCiphertextError::invalidKeyID unless exactly 16 bytes.
    static AssistantKeyID fromRawRepresentation(QByteArrayView bytes);
    static AssistantKeyID generate();

    const QByteArray &rawRepresentation() const { return m_bytes; }
    bool operator==(const AssistantKeyID &) const = default;

private:
    explicit AssistantKeyID(QByteArray bytes)
        : m_bytes(std::move(bytes))
    {
    }
    QByteArray m_bytes;
};

inline size_t qHash(const AssistantKeyID &keyID, size_t seed = 0)
{
    return qHash(keyID.rawRepresentation(), seed);
}

// What unwrapping a key wrap yields: the key id found in the blob and the data key.
struct AssistantUnwrappedDataKey {
    AssistantKeyID keyID;
    AssistantDataKey dataKey;

    // Key ids byte-wise, then the data keys in constant time.
    bool operator==(const AssistantUnwrappedDataKey &other) const;
};

// An account's complete key material as the keychain keeps it.
class AssistantKeyBundle {
public:
    AssistantKeyBundle(AssistantRecoveryKey recoverySecret, AssistantDataKey dataKey, AssistantKeyID keyID);
    AssistantKeyBundle(AssistantRecoveryKey recoverySecret, const AssistantUnwrappedDataKey &unwrapped);
    // A new recovery secret, then a new data key, then a new key id.
    static AssistantKeyBundle generate();

    const AssistantRecoveryKey &recoverySecret() const { return m_recoverySecret; }
    const AssistantDataKey &dataKey() const { return m_dataKey; }
    const AssistantKeyID &keyID() const { return m_keyID; }

    // The 81-byte key wrap of this bundle's data key and key id under its recovery secret, with a fresh
    // nonce, bound to `accountID`. Throws AssistantCiphertextError.
    QByteArray wrapDataKey(const QString &accountID) const;

    // The secrets in constant time, then the key ids; stops at the first field that differs.
    bool operator==(const AssistantKeyBundle &other) const;
    // "AssistantKeyBundle(recoverySecret: <redacted>, dataKey: <redacted>, keyID: 16 bytes)".
    QString debugDescription() const;

private:
    AssistantRecoveryKey m_recoverySecret;
    AssistantDataKey m_dataKey;
    AssistantKeyID m_keyID;
};

QDebug operator<<(QDebug debug, const AssistantRecoveryKey &key);
QDebug operator<<(QDebug debug, const AssistantDataKey &key);
QDebug operator<<(QDebug debug, const AssistantKeyBundle &bundle);

} // namespace ZuzodozizOrir
