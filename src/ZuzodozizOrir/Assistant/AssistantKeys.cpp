/*
 * Builds, compares and prints the key values of the assistant history. The ways to make a 32-byte
 * key (copied, moved in or random) all end in one base constructor, which checks the length and
 * then puts the bytes behind a shared pointer. A bundle holds a recovery key, a data key and that
 * key's id, and passes all three to the envelope codec to wrap the data key. Debug text is built
 * without touching key bytes.
 */
#include "ZuzodozizOrir/Assistant/AssistantKeys.h"

#include "ZuzodozizOrir/Assistant/AssistantCiphertextError.h"
#include "ZuzodozizOrir/Assistant/AssistantFormat.h"
#include "ZuzodozizOrir/Assistant/AssistantKeyEnvelopeCodec.h"
#include "ZuzodozizOrir/Assistant/AssistantPrimitives.h"

#include <QDebug>

namespace ZuzodozizOrir {

namespace {
using Kind = AssistantCiphertextError::Kind;
} // namespace

// `wrongSize` comes from the derived class, so one check reports invalidRecoveryKey for one kind
// of key and invalidDataKey for the other. 31 or 33 bytes throw before any buffer is shared.
AssistantSymmetricKey::AssistantSymmetricKey(SecretBytes bytes, Kind wrongSize)
{
    if (bytes.size() != AssistantFormat::keyBytes)
        throw AssistantCiphertextError(wrongSize);
    m_material = std::make_shared<const SecretBytes>(std::move(bytes));
}

AssistantRecoveryKey::AssistantRecoveryKey(SecretBytes bytes)
    : AssistantSymmetricKey(std::move(bytes), Kind::invalidRecoveryKey)
{
}

AssistantRecoveryKey AssistantRecoveryKey::fromRawRepresentation(QByteArrayView bytes)
{
    // The bytes are copied first, so the view need only stay valid during this call.
    return AssistantRecoveryKey(SecretBytes::copyOf(bytes));
}

AssistantRecoveryKey AssistantRecoveryKey::fromRawRepresentation(SecretBytes bytes)
{
    return AssistantRecoveryKey(std::move(bytes));
}

AssistantRecoveryKey AssistantRecoveryKey::generate()
{
    return AssistantRecoveryKey(assistantSecureRandomSecret(AssistantFormat::keyBytes));
}

QString AssistantRecoveryKey::debugDescription() const
{
    return QStringLiteral("AssistantRecoveryKey(<redacted>)");
}

AssistantDataKey::AssistantDataKey(SecretBytes bytes)
    : AssistantSymmetricKey(std::move(bytes), Kind::invalidDataKey)
{
}

AssistantDataKey AssistantDataKey::fromRawRepresentation(QByteArrayView bytes)
{
    return AssistantDataKey(SecretBytes::copyOf(bytes));
}

AssistantDataKey AssistantDataKey::fromRawRepresentation(SecretBytes bytes)
{
    return AssistantDataKey(std::move(bytes));
}

AssistantDataKey AssistantDataKey::generate()
{
    return AssistantDataKey(assistantSecureRandomSecret(AssistantFormat::keyBytes));
}

QString AssistantDataKey::debugDescription() const
{
    return QStringLiteral("AssistantDataKey(<redacted>)");
}

bool AssistantDataKey::operator==(const AssistantDataKey &other) const
{
    // Both sides passed the same length check when built, so equal-length buffers are compared
    // here.
    return assistantConstantTimeEqual(material().view(), other.material().view());
}

AssistantKeyID AssistantKeyID::fromRawRepresentation(QByteArrayView bytes)
{
    if (bytes.size() != qsizetype(AssistantFormat::keyIDBytes))
        throw AssistantCiphertextError(Kind::invalidKeyID);
    return AssistantKeyID(bytes.toByteArray());
}

AssistantKeyID AssistantKeyID::generate()
{
    return AssistantKeyID(assistantSecureRandomBytes(qsizetype(AssistantFormat::keyIDBytes)));
}

bool AssistantUnwrappedDataKey::operator==(const AssistantUnwrappedDataKey &other) const
{
    // The key ids are not secret, so they go first; if they differ, the data keys are not compared
    // at all.
    return keyID == other.keyID && dataKey == other.dataKey;
}

AssistantKeyBundle::AssistantKeyBundle(AssistantRecoveryKey recoverySecret, AssistantDataKey dataKey,
                                       AssistantKeyID keyID)
    : m_recoverySecret(std::move(recoverySecret))
    , m_dataKey(std::move(dataKey))
    , m_keyID(std::move(keyID))
{
}

AssistantKeyBundle::AssistantKeyBundle(AssistantRecoveryKey recoverySecret,
                                       const AssistantUnwrappedDataKey &unwrapped)
    : AssistantKeyBundle(std::move(recoverySecret), unwrapped.dataKey, unwrapped.keyID)
{
}

AssistantKeyBundle AssistantKeyBundle::generate()
{
    // Named locals fix the order of the three draws; as constructor arguments they could be
    // evaluated in any order.
    AssistantRecoveryKey recovery = AssistantRecoveryKey::generate();
    AssistantDataKey data = AssistantDataKey::generate();
    AssistantKeyID keyID = AssistantKeyID::generate();
    // A moved-from key has given up its buffer, so the locals must not be read after this.
    return AssistantKeyBundle(std::move(recovery), std::move(data), std::move(keyID));
}

QByteArray AssistantKeyBundle::wrapDataKey(const QString &accountID) const
{
    return AssistantKeyEnvelopeCodec::wrap(m_dataKey, m_recoverySecret, accountID, m_keyID);
}

bool AssistantKeyBundle::operator==(const AssistantKeyBundle &other) const
{
    // The recovery key has no operator== of its own; the bundle compares its bytes directly as a
    // friend.
    return assistantConstantTimeEqual(m_recoverySecret.material().view(),
                                      other.m_recoverySecret.material().view()) &&
           m_dataKey == other.m_dataKey && m_keyID == other.m_keyID;
}

QString AssistantKeyBundle::debugDescription() const
{
    // Only the length of the key id is printed, so a 16-byte id shows as "keyID: 16 bytes".
    return QStringLiteral("AssistantKeyBundle(recoverySecret: <redacted>, dataKey: <redacted>, keyID: ") +
           QString::number(m_keyID.rawRepresentation().size()) + QStringLiteral(" bytes)");
}

QDebug operator<<(QDebug debug, const AssistantRecoveryKey &key)
{
    // The saver restores the stream's settings on return; without it noquote() would also affect
    // what the caller prints next.
    QDebugStateSaver saver(debug);
    debug.noquote() << key.debugDescription();
    return debug;
}

QDebug operator<<(QDebug debug, const AssistantDataKey &key)
{
    QDebugStateSaver saver(debug);
    debug.noquote() << key.debugDescription();
    return debug;
}

QDebug operator<<(QDebug debug, const AssistantKeyBundle &bundle)
{
    QDebugStateSaver saver(debug);
    debug.noquote() << bundle.debugDescription();
    return debug;
}

} // namespace ZuzodozizOrir
