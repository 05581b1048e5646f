/*
 * Seals an attachment into one byte string, reads its header back and opens it again with the same
 * key. Sealing checks the inputs, writes the plain header and lets AES-GCM fill in ciphertext and
 * tag behind it; opening parses the header, compares it with what the caller expects and decrypts
 * last. Identifiers travel as 16 raw bytes in the header and as text in JSON, and both forms are
 * set together in fromRawBytes so that they cannot drift apart.
 */
#include "ZuzodozizOrir/Memory/MemoryDriveAttachment.h"

#include "ZuzodozizOrir/Assistant/AssistantPrimitives.h"
#include "ZuzodozizOrir/Json/DecodingError.h"
#include "ZuzodozizOrir/Json/JsonReaders.h"

#include <openssl/rand.h>

namespace ZuzodozizOrir {

namespace {

using Error = MemoryDriveAttachmentError;
// The array also holds a terminating NUL, so its uses pass the length 4 explicitly.
constexpr char magic[] = "TTRM";
// Magic, version, kind and three identifiers come first: 4 + 1 + 1 + 3 * 16 = 54. The 12 nonce
// bytes then end the header at 66.
constexpr int nonceOffset = 54;
constexpr int nonceByteCount = 12;
// Header, one ciphertext byte and the tag make 83 bytes; seal refuses an empty payload, so a
// shorter input cannot be an envelope.
constexpr qsizetype smallestEnvelope = MemoryDriveAttachmentCodec::headerByteCount + 1 + 16;

[[noreturn]] void fail(Error error)
{
    throw MemoryDriveAttachmentFailure{error};
}

QByteArray secureRandomBytes(int count)
{
    if (count < 1)
        fail(Error::randomGenerationFailed);
    QByteArray bytes(count, '\0');
    // RAND_bytes reports success only with 1; on any other result the buffer must not be used as
    // random data.
    if (RAND_bytes(reinterpret_cast<unsigned char *>(bytes.data()), count) != 1)
        fail(Error::randomGenerationFailed);
    return bytes;
}

QString base64Url(const QByteArray &bytes)
{
    return QString::fromLatin1(
        bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

} // namespace

MemoryDriveOpaqueID MemoryDriveOpaqueID::fromRawBytes(const QByteArray &sixteenBytes)
{
    // Callers must guarantee the length, because release builds drop this assertion.
    Q_ASSERT(sixteenBytes.size() == 16);
    MemoryDriveOpaqueID id;
    id.m_rawBytes = sixteenBytes;
    id.m_rawValue = base64Url(sixteenBytes);
    return id;
}

MemoryDriveOpaqueID MemoryDriveOpaqueID::generate()
{
    return fromRawBytes(secureRandomBytes(16));
}

std::optional<MemoryDriveOpaqueID> MemoryDriveOpaqueID::fromRawValue(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    // 16 bytes are 128 bits, which need 22 characters of 6 bits each (132 bits).
    if (utf8.size() != 22)
        return std::nullopt;
    for (char c : utf8) {
        const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                             c == '-' || c == '_';
        if (!allowed)
            return std::nullopt;
    }
    QByteArray standard = utf8;
    // The decoder reads the standard alphabet by default, so "-" and "_" are mapped back first,
    // and "==" fills the 22 characters up to 24, a whole number of four-character groups.
    standard.replace('-', '+').replace('_', '/').append("==");
    const auto decoded = QByteArray::fromBase64Encoding(standard, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != 16)
        return std::nullopt;
    // Only the canonical text: the two spare bits of the last character must be zero.
    if (base64Url(decoded.decoded) != text)
        return std::nullopt;
    return fromRawBytes(decoded.decoded);
}

MemoryDriveOpaqueID MemoryDriveOpaqueID::fromJson(const nlohmann::json &value)
{
    if (auto id = fromRawValue(Json::readString(value)))
        return *id;
    throw DecodingError::dataCorrupted(QStringLiteral("Invalid canonical Memory Drive ID"));
}

nlohmann::json MemoryDriveOpaqueID::toJson() const
{
    return m_rawValue.toStdString();
}

MemoryDriveAttachmentCodec::MemoryDriveAttachmentCodec()
    : m_nonceSource([] { return secureRandomBytes(nonceByteCount); })
{
}

MemoryDriveAttachmentCodec::MemoryDriveAttachmentCodec(NonceSource nonceSource)
    : m_nonceSource(std::move(nonceSource))
{
}

MemoryDriveAttachmentEnvelope MemoryDriveAttachmentCodec::seal(const QByteArray &plaintext,
                                                               MemoryDriveAttachmentKind kind,
                                                               const QByteArray &key,
                                                               const MemoryDriveOpaqueID &keyID,
                                                               const MemoryDriveOpaqueID &memoryID,
                                                               const MemoryDriveOpaqueID &attachmentID) const
{
    if (key.size() != 32)
        fail(Error::invalidKeyLength);
    if (plaintext.isEmpty())
        fail(Error::emptyPayload);
    if (plaintext.size() > maximumPlaintextBytes)
        fail(Error::payloadTooLarge);
    // A nonce is requested for each call because AES-GCM needs a different one for every message
    // under the same key. An injected source must also deliver 12 bytes, since the header stores
    // no nonce length.
    const QByteArray nonce = m_nonceSource();
    if (nonce.size() != nonceByteCount)
        fail(Error::invalidEnvelope);

    QByteArray envelope;
    envelope.reserve(headerByteCount + plaintext.size() + tagByteCount);
    envelope.append(magic, 4);
    envelope.append(char(version));
    envelope.append(char(kind));
    envelope.append(keyID.rawBytes())
        .append(memoryID.rawBytes())
        .append(attachmentID.rawBytes())
        .append(nonce);
    // The buffer gets its final size before the header view and the output pointers are taken; a
    // later reallocation would leave them dangling. Ciphertext is as long as the plaintext, so the
    // tag starts at 66 + plaintext.size().
    envelope.resize(headerByteCount + plaintext.size() + tagByteCount);
    const QByteArrayView header(envelope.constData(), headerByteCount);
    if (!AssistantCrypto::aesGcmSeal(key, nonce, header, plaintext, envelope.data() + headerByteCount,
                                     envelope.data() + headerByteCount + plaintext.size()))
        fail(Error::invalidEnvelope);
    return {kind, keyID, memoryID, attachmentID, envelope};
}

MemoryDriveAttachmentEnvelope MemoryDriveAttachmentCodec::parse(const QByteArray &data)
{
    if (data.size() < smallestEnvelope)
        fail(Error::invalidEnvelope);
    if (data.size() > maximumEnvelopeBytes)
        fail(Error::payloadTooLarge);
    if (!data.startsWith(QByteArrayView(magic, 4)))
        fail(Error::invalidEnvelope);
    if (quint8(data[4]) != version)
        fail(Error::invalidVersion);
    // The raw byte is tested before the cast, so the enum only ever receives transcript or audio.
    const quint8 kind = quint8(data[5]);
    if (kind != 1 && kind != 2)
        fail(Error::invalidKind);
    // The identifiers start at 6, 22 and 38. They are only what the header claims until open has
    // verified the tag.
    return {MemoryDriveAttachmentKind(kind), MemoryDriveOpaqueID::fromRawBytes(data.mid(6, 16)),
            MemoryDriveOpaqueID::fromRawBytes(data.mid(22, 16)),
            MemoryDriveOpaqueID::fromRawBytes(data.mid(38, 16)), data};
}

MemoryDriveOpenedAttachment
MemoryDriveAttachmentCodec::open(const QByteArray &data, const QByteArray &key,
                                 const std::optional<MemoryDriveOpaqueID> &expectedKeyID,
                                 const std::optional<MemoryDriveOpaqueID> &expectedMemoryID,
                                 const std::optional<MemoryDriveOpaqueID> &expectedAttachmentID,
                                 std::optional<MemoryDriveAttachmentKind> expectedKind)
{
    if (key.size() != 32)
        fail(Error::invalidKeyLength);
    const MemoryDriveAttachmentEnvelope envelope = parse(data);
    // An expectation left out is not compared. A mismatch is reported as identityMismatch without
    // running the cipher.
    if ((expectedKeyID && *expectedKeyID != envelope.keyID) ||
        (expectedMemoryID && *expectedMemoryID != envelope.memoryID) ||
        (expectedAttachmentID && *expectedAttachmentID != envelope.attachmentID) ||
        (expectedKind && *expectedKind != envelope.kind))
        fail(Error::identityMismatch);

    // The minimum size enforced by parse keeps this at 1 or more: 83 - 66 - 16 = 1.
    const qsizetype cipherLength = data.size() - headerByteCount - tagByteCount;
    const QByteArrayView bytes(data);
    QByteArray plaintext(cipherLength, '\0');
    // The header goes in as associated data just as in seal, so a wrong key, a changed header byte
    // and altered ciphertext all end here, and the plaintext buffer is not returned.
    if (!AssistantCrypto::aesGcmOpen(
            key, bytes.sliced(nonceOffset, nonceByteCount), bytes.first(headerByteCount),
            bytes.sliced(headerByteCount, cipherLength), bytes.last(tagByteCount), plaintext.data()))
        fail(Error::authenticationFailed);
    return {envelope.kind, envelope.keyID, envelope.memoryID, envelope.attachmentID, plaintext};
}

} // namespace ZuzodozizOrir
