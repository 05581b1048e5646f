#pragma once

// Note attachments leave the phone only sealed: a 66-byte plain header (magic, version, kind, key id,
// memory id, attachment id, nonce) followed by the AES-256-GCM ciphertext and tag. The whole header is
// the cipher's associated data, so no header byte can change without opening failing.

#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <stdexcept>

namespace ZuzodozizOrir {

enum class MemoryDriveAttachmentError {
    invalidKeyLength,
    invalidIdentifier,
    invalidVersion,
    invalidKind,
    invalidEnvelope,
    emptyPayload,
    payloadTooLarge,
    randomGenerationFailed,
    authenticationFailed,
    identityMismatch,
};

// Thrown by the codec; carries no text, the caller words any message.
struct MemoryDriveAttachmentFailure {
    MemoryDriveAttachmentError error;
};

// 16 opaque bytes, written as 22 characters of unpadded base64url and accepted only in that canonical
// form.
class MemoryDriveOpaqueID {
public:
    static MemoryDriveOpaqueID generate(); // throws randomGenerationFailed
    static std::optional<MemoryDriveOpaqueID> fromRawValue(const QString &text);
    static MemoryDriveOpaqueID fromRawBytes(const QByteArray &sixteenBytes);

    const QString &rawValue() const { return m_rawValue; }
    const QByteArray &rawBytes() const { return m_rawBytes; }

    bool operator==(const MemoryDriveOpaqueID &) const = default;

    // One JSON string; a non-canonical text fails with "Invalid canonical Memory Drive ID".
    static MemoryDriveOpaqueID fromJson(const nlohmann::json &value);
    nlohmann::json toJson() const;

private:
    MemoryDriveOpaqueID() = default;
    QString m_rawValue;
    QByteArray m_rawBytes;
};

enum class MemoryDriveAttachmentKind : quint8 { transcript = 1, audio = 2 };

struct MemoryDriveAttachmentEnvelope {
    static constexpr int headerByteCount = 66;
    MemoryDriveAttachmentKind kind;
    MemoryDriveOpaqueID keyID;
    MemoryDriveOpaqueID memoryID;
    MemoryDriveOpaqueID attachmentID;
    QByteArray encodedBytes;

    bool operator==(const MemoryDriveAttachmentEnvelope &) const = default;
};

struct MemoryDriveOpenedAttachment {
    MemoryDriveAttachmentKind kind;
    MemoryDriveOpaqueID keyID;
    MemoryDriveOpaqueID memoryID;
    MemoryDriveOpaqueID attachmentID;
    QByteArray plaintext;

    bool operator==(const MemoryDriveOpenedAttachment &) const = default;
};

class MemoryDriveAttachmentCodec {
public:
    static constexpr quint8 version = 1;
    static constexpr int headerByteCount = 66;
    static constexpr int tagByteCount = 16;
    static constexpr qsizetype maximumEnvelopeBytes = 20971520;
    static constexpr qsizetype maximumPlaintextBytes = maximumEnvelopeBytes - headerByteCount - tagByteCount;

    using NonceSource = std::function<QByteArray()>; // may throw; must be safe on any thread

    // Nonces from the system's secure random generator.
    MemoryDriveAttachmentCodec();
    explicit MemoryDriveAttachmentCodec(NonceSource nonceSource);

    MemoryDriveAttachmentEnvelope seal(const QByteArray &plaintext, MemoryDriveAttachmentKind kind,
                                       const QByteArray &key, const MemoryDriveOpaqueID &keyID,
                                       const MemoryDriveOpaqueID &memoryID,
                                       const MemoryDriveOpaqueID &attachmentID) const;
    // The header's kind and identifiers, without a key and without decrypting.
    static MemoryDriveAttachmentEnvelope parse(const QByteArray &data);
    // Expectations that are given must match the header; they are checked before decrypting.
    static MemoryDriveOpenedAttachment
    open(const QByteArray &data, const QByteArray &key,
         const std::optional<MemoryDriveOpaqueID> &expectedKeyID = {},
         const std::optional<MemoryDriveOpaqueID> &expectedMemoryID = {},
         const std::optional<MemoryDriveOpaqueID> &expectedAttachmentID = {},
         std::optional<MemoryDriveAttachmentKind> expectedKind = {});

private:
    NonceSource m_nonceSource;
};

} // namespace ZuzodozizOrir
