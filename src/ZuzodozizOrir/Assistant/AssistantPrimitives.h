#pragma once

#include "ZuzodozizOrir/Assistant/SecretBytes.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <cstddef>
#include <optional>
#include <string_view>

// The small primitives that the assistant codecs share. Every cipher, digest and key derivation goes
// through the wrappers in AssistantCrypto over OpenSSL's EVP interface; nothing here is hand-written
// cryptography. Nothing here logs.
namespace ZuzodozizOrir {

// The bytes of a format label or magic of AssistantFormat.h.
inline QByteArrayView assistantFormatBytes(std::string_view text)
{
    return {text.data(), qsizetype(text.size())};
}

// `count` bytes from the system's secure random source; a count below 1 or a failing source throws
// AssistantCiphertextError::randomGenerationFailed.
QByteArray assistantSecureRandomBytes(qsizetype count);
// The same, straight into wiped storage, for new keys.
SecretBytes assistantSecureRandomSecret(std::size_t count);

// Equal lengths and equal bytes, without an early exit on the first differing byte (CRYPTO_memcmp).
// Lengths are not secret: different lengths are unequal at once. Used for keys and compared digests.
bool assistantConstantTimeEqual(QByteArrayView a, QByteArrayView b);

// 1 to 512 bytes, each an ASCII letter, digit, "-", ".", "_" or "~" (account, thread and segment ids
// that are bound into a segment or key wrap).
bool assistantIsValidTranscriptIdentifier(const QString &text);

// The whole text is "account-v1-" and 64 lower-case hexadecimal digits (a final line break included
// makes it no identifier).
bool assistantIsAccountScopeIdentifier(const QString &text);

// Whole-text check: exactly `length` characters, each 0-9 or a-f.
bool assistantIsLowerHex(const QString &text, qsizetype length);

// Unpadded base64url ("A-Z a-z 0-9 - _", no "="), read back only in its canonical spelling.
namespace AssistantBase64URL {
QString encode(QByteArrayView bytes);
// Nothing for any other character, a length of 1 modulo 4, or spare low bits set in the last
// character; the empty text is zero bytes.
std::optional<QByteArray> decode(const QString &text);
} // namespace AssistantBase64URL

// Big-endian, length-prefixed byte builders of the encrypted formats.
namespace AssistantBytes {
void appendBigEndian32(QByteArray &buffer, quint32 value);
void appendBigEndian64(QByteArray &buffer, quint64 value);
// The UTF-8 length in 2 bytes (modulo 65,536; every text written so is validated far shorter), then
// the bytes.
void appendLengthPrefixed(QByteArray &buffer, const QString &text);
// The length in 4 bytes, then the bytes.
void appendLengthPrefixed32(QByteArray &buffer, QByteArrayView bytes);
} // namespace AssistantBytes

// Thin wrappers over EVP. Each answers failure plainly; the codecs turn it into their error case.
namespace AssistantCrypto {

QByteArray sha256(QByteArrayView bytes);
// Lower-case hexadecimal, 64 characters.
QString sha256Hex(QByteArrayView bytes);

// HKDF-SHA256 (RFC 5869) through EVP_KDF "HKDF"; an empty salt is the RFC's default salt. Empty on
// failure.
SecretBytes hkdfSha256(QByteArrayView inputKey, QByteArrayView salt, QByteArrayView info, std::size_t length);

// AES-256-GCM with a 32-byte key, a 12-byte nonce and a 16-byte tag. `ciphertext` receives
// plaintext.size() bytes (it may be the same buffer as the plaintext), `tag` 16. False on any failure.
bool aesGcmSeal(QByteArrayView key, QByteArrayView nonce, QByteArrayView aad, QByteArrayView plaintext,
                char *ciphertext, char *tag);
// The tag is set before the final step; on any failure the `plaintext` buffer (ciphertext.size()
// bytes) is wiped, so nothing unauthenticated is released.
bool aesGcmOpen(QByteArrayView key, QByteArrayView nonce, QByteArrayView aad, QByteArrayView ciphertext,
                QByteArrayView tag, char *plaintext);

} // namespace AssistantCrypto

} // namespace ZuzodozizOrir
