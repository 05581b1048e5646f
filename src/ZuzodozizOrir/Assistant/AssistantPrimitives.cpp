/*
 * Wraps OpenSSL's random source, digest, HKDF and AES-GCM, and adds the identifier checks,
 * base64url and big-endian builders that the codecs need. Sealing and opening share one path:
 * gcmContext checks the sizes and keys a context, gcmUpdate runs the text through it, and the
 * caller finishes with the tag. The random functions and sha256 throw on failure, while HKDF
 * answers with an empty result and the GCM pair with false, so those results must be tested. The
 * only state kept between calls is the two fetched algorithm objects.
 */
#include "ZuzodozizOrir/Assistant/AssistantPrimitives.h"

#include "ZuzodozizOrir/Assistant/AssistantCiphertextError.h"
#include "ZuzodozizOrir/Assistant/AssistantFormat.h"
#include "ZuzodozizOrir/Encoding/Base64.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <QtEndian>

#include <algorithm>
#include <climits>
#include <memory>

namespace ZuzodozizOrir {

namespace {

const unsigned char *bytes(QByteArrayView view)
{
    return reinterpret_cast<const unsigned char *>(view.data());
}

// Ranges are compared on the UTF-16 unit, so letters and digits outside ASCII fail, as do "+", "/"
// and "=" of the standard alphabet.
bool isBase64UrlCharacter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') || u == u'-' ||
           u == u'_';
}

bool isTranscriptCharacter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') || u == u'-' ||
           u == u'.' || u == u'_' || u == u'~';
}

// Fetched once; EVP objects are safe to share between threads once fetched.
EVP_CIPHER *aes256Gcm()
{
    // A failed fetch leaves null here for the rest of the process; gcmContext tests for it.
    static EVP_CIPHER *const cipher = EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr);
    return cipher;
}

// Null after a failed fetch, which hkdfSha256 answers with an empty result.
EVP_KDF *hkdf()
{
    static EVP_KDF *const kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
    return kdf;
}

// Lets each early return release the context; freeing it also clears the key schedule it holds.
struct CipherContextFree {
    void operator()(EVP_CIPHER_CTX *context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

struct KdfContextFree {
    void operator()(EVP_KDF_CTX *context) const { EVP_KDF_CTX_free(context); }
};

// A context keyed for one AES-256-GCM operation with its additional data already fed in; none for a
// key or nonce of another size or any failure.
CipherContext gcmContext(bool encrypt, QByteArrayView key, QByteArrayView nonce, QByteArrayView aad,
                         QByteArrayView text)
{
    // EVP takes lengths as int, so larger views are refused here, before the casts below and in
    // gcmUpdate could change their value.
    if (!aes256Gcm() || key.size() != qsizetype(AssistantFormat::keyBytes) ||
        nonce.size() != qsizetype(AssistantFormat::nonceBytes) || aad.size() > INT_MAX ||
        text.size() > INT_MAX)
        return {};
    CipherContext context(EVP_CIPHER_CTX_new());
    int length = 0;
    // The order matters: the cipher is set first without key or nonce, since the nonce length can
    // only be set on a context that knows its cipher, and the nonce is then read at that length.
    // Additional data goes in with a null output, which makes EVP authenticate it without
    // producing bytes, and it must come before any text.
    if (!context ||
        EVP_CipherInit_ex2(context.get(), aes256Gcm(), nullptr, nullptr, encrypt ? 1 : 0, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, int(nonce.size()), nullptr) != 1 ||
        EVP_CipherInit_ex2(context.get(), nullptr, bytes(key), bytes(nonce), encrypt ? 1 : 0, nullptr) != 1 ||
        (!aad.isEmpty() &&
         EVP_CipherUpdate(context.get(), nullptr, &length, bytes(aad), int(aad.size())) != 1))
        return {};
    return context;
}

// The whole text through the cipher in one step, `out` receiving as many bytes.
bool gcmUpdate(EVP_CIPHER_CTX *context, QByteArrayView text, unsigned char *out)
{
    int length = 0;
    // GCM yields as many bytes as it takes in, so any other length is a failure. An empty text
    // skips the update, and the tag then covers the additional data alone.
    return text.isEmpty() || (EVP_CipherUpdate(context, out, &length, bytes(text), int(text.size())) == 1 &&
                              length == text.size());
}

} // namespace

QByteArray assistantSecureRandomBytes(qsizetype count)
{
    // RAND_bytes takes an int, so the upper bound keeps the cast exact; refusing 0 means an empty
    // array can't pass for random bytes.
    if (count < 1 || count > INT_MAX)
        throw AssistantCiphertextError(AssistantCiphertextError::Kind::randomGenerationFailed);
    QByteArray result(count, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char *>(result.data()), int(count)) != 1)
        throw AssistantCiphertextError(AssistantCiphertextError::Kind::randomGenerationFailed);
    return result;
}

SecretBytes assistantSecureRandomSecret(std::size_t count)
{
    // The count is unsigned here, so a negative number converted by a caller arrives as a huge one
    // and is stopped by the upper bound.
    if (count < 1 || count > INT_MAX)
        throw AssistantCiphertextError(AssistantCiphertextError::Kind::randomGenerationFailed);
    SecretBytes result(count);
    if (RAND_bytes(result.data(), int(count)) != 1)
        throw AssistantCiphertextError(AssistantCiphertextError::Kind::randomGenerationFailed);
    return result;
}

bool assistantConstantTimeEqual(QByteArrayView a, QByteArrayView b)
{
    if (a.size() != b.size())
        return false;
    // Answered here so that the data pointers of empty views, which may be null, don't reach
    // CRYPTO_memcmp.
    if (a.isEmpty())
        return true;
    return CRYPTO_memcmp(a.data(), b.data(), size_t(a.size())) == 0;
}

bool assistantIsValidTranscriptIdentifier(const QString &text)
{
    // Every allowed character is ASCII, so the UTF-16 length is the UTF-8 length.
    return !text.isEmpty() && text.size() <= qsizetype(AssistantFormat::transcriptIdentifierMaximumBytes) &&
           std::all_of(text.begin(), text.end(), isTranscriptCharacter);
}

bool assistantIsLowerHex(const QString &text, qsizetype length)
{
    // The length is compared first, so a text of the wrong size is refused without a scan.
    return text.size() == length && std::all_of(text.begin(), text.end(), [](QChar c) {
               const char16_t u = c.unicode();
               return (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f');
           });
}

bool assistantIsAccountScopeIdentifier(const QString &text)
{
    const QLatin1StringView prefix(AssistantFormat::accountScopePrefix.data(),
                                   qsizetype(AssistantFormat::accountScopePrefix.size()));
    // The prefix has 11 characters and the rest must have exactly 64, so only a text of 75
    // characters can pass.
    return text.startsWith(prefix) &&
           assistantIsLowerHex(text.mid(prefix.size()), qsizetype(AssistantFormat::sha256HexBytes));
}

namespace AssistantBase64URL {

QString encode(QByteArrayView bytes)
{
    // fromRawData wraps the view without copying; that holds because the array is used up within
    // this expression.
    return QString::fromLatin1(QByteArray::fromRawData(bytes.data(), bytes.size())
                                   .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

std::optional<QByteArray> decode(const QString &text)
{
    if (!std::all_of(text.begin(), text.end(), isBase64UrlCharacter))
        return std::nullopt;
    QString standard = text;
    standard.replace(u'-', u'+').replace(u'_', u'/');
    // Restores the padding: 43 characters leave 43 % 4 = 3, so (4 - 3) % 4 = 1 "=" is added. The
    // outer modulo turns 4 into 0 when the length is already a multiple of 4.
    standard += QString((4 - standard.size() % 4) % 4, u'=');
    // For example "AB" holds the byte 0x00 and spare bits 0001. The canonical spelling of that
    // byte is "AA", so the comparison below refuses "AB".
    std::optional<QByteArray> decoded = Base64::decode(QStringView(standard));
    // Re-encoding refuses every other spelling of the same bytes.
    if (!decoded || encode(*decoded) != text)
        return std::nullopt;
    return decoded;
}

} // namespace AssistantBase64URL

namespace AssistantBytes {

// The highest byte goes first whatever the host's byte order: 1 becomes 00 00 00 01.
void appendBigEndian32(QByteArray &buffer, quint32 value)
{
    char raw[4];
    qToBigEndian(value, raw);
    buffer.append(raw, 4);
}

void appendBigEndian64(QByteArray &buffer, quint64 value)
{
    char raw[8];
    qToBigEndian(value, raw);
    buffer.append(raw, 8);
}

void appendLengthPrefixed(QByteArray &buffer, const QString &text)
{
    // Converted first because the prefix counts UTF-8 bytes, not UTF-16 units. A text of 300 bytes
    // gets the prefix 01 2C.
    const QByteArray utf8 = text.toUtf8();
    char raw[2];
    qToBigEndian(quint16(utf8.size() & 0xffff), raw);
    buffer.append(raw, 2);
    buffer.append(utf8);
}

void appendLengthPrefixed32(QByteArray &buffer, QByteArrayView bytes)
{
    appendBigEndian32(buffer, quint32(bytes.size()));
    buffer.append(bytes);
}

} // namespace AssistantBytes

namespace AssistantCrypto {

QByteArray sha256(QByteArrayView input)
{
    QByteArray digest(qsizetype(AssistantFormat::sha256Bytes), '\0');
    unsigned int length = 0;
    // A digest of unexpected length counts as a failure and throws, so a caller doesn't receive a
    // partly filled buffer.
    if (EVP_Digest(input.data(), size_t(input.size()), reinterpret_cast<unsigned char *>(digest.data()),
                   &length, EVP_sha256(), nullptr) != 1 ||
        length != AssistantFormat::sha256Bytes)
        throw AssistantCiphertextError(AssistantCiphertextError::Kind::encryptionFailed);
    return digest;
}

QString sha256Hex(QByteArrayView input)
{
    return QString::fromLatin1(sha256(input).toHex());
}

SecretBytes hkdfSha256(QByteArrayView inputKey, QByteArrayView salt, QByteArrayView info, std::size_t length)
{
    // An empty input key is refused, so a missing key can't become a derived one. Length 0 is
    // refused too, because an empty result already means failure.
    if (!hkdf() || inputKey.isEmpty() || length == 0)
        return {};
    std::unique_ptr<EVP_KDF_CTX, KdfContextFree> context(EVP_KDF_CTX_new(hkdf()));
    if (!context)
        return {};
    // A mutable array because the OSSL_PARAM constructor takes a non-const pointer; the size 0
    // passed with it means the string's own length.
    char digest[] = "SHA256";
    // Room for digest, key, salt, info and the end marker. The pointer advances only for entries
    // that are present, so the marker directly follows the last one. The entries point at the
    // caller's bytes instead of copying them, so those must stay alive until the derivation.
    OSSL_PARAM params[5];
    OSSL_PARAM *p = params;
    *p++ = OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0);
    *p++ = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<char *>(inputKey.data()),
                                             size_t(inputKey.size()));
    // Left out when empty: HMAC pads an absent key with zeros, which is RFC 5869's default salt.
    if (!salt.isEmpty())
        *p++ = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, const_cast<char *>(salt.data()),
                                                 size_t(salt.size()));
    if (!info.isEmpty())
        *p++ = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, const_cast<char *>(info.data()),
                                                 size_t(info.size()));
    *p = OSSL_PARAM_construct_end();
    SecretBytes output(length);
    // HKDF-SHA256 can expand to at most 255 * 32 = 8160 bytes; a longer request fails here and
    // gives an empty result.
    if (EVP_KDF_derive(context.get(), output.data(), length, params) != 1)
        return {};
    return output;
}

bool aesGcmSeal(QByteArrayView key, QByteArrayView nonce, QByteArrayView aad, QByteArrayView plaintext,
                char *ciphertext, char *tag)
{
    const CipherContext context = gcmContext(true, key, nonce, aad, plaintext);
    auto *out = reinterpret_cast<unsigned char *>(ciphertext);
    int length = 0;
    // The tag exists only after the final step, so it is read last. That step adds no bytes in
    // GCM, hence the check for length 0. After false, both output buffers may be partly written
    // and must not be used.
    return context && gcmUpdate(context.get(), plaintext, out) &&
           EVP_EncryptFinal_ex(context.get(), out + plaintext.size(), &length) == 1 && length == 0 &&
           EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, int(AssistantFormat::tagBytes), tag) == 1;
}

bool aesGcmOpen(QByteArrayView key, QByteArrayView nonce, QByteArrayView aad, QByteArrayView ciphertext,
                QByteArrayView tag, char *plaintext)
{
    // GCM itself accepts shortened tags, so the full size is demanded before a context is made; an
    // empty context makes the chain below fail.
    const CipherContext context = tag.size() == qsizetype(AssistantFormat::tagBytes)
                                      ? gcmContext(false, key, nonce, aad, ciphertext)
                                      : CipherContext();
    auto *out = reinterpret_cast<unsigned char *>(plaintext);
    int length = 0;
    const bool opened = context && gcmUpdate(context.get(), ciphertext, out) &&
                        // The expected tag is set before the final step, which verifies it.
                        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, int(tag.size()),
                                            const_cast<char *>(tag.data())) == 1 &&
                        EVP_DecryptFinal_ex(context.get(), out + ciphertext.size(), &length) == 1 &&
                        length == 0;
    // gcmUpdate writes plaintext before the tag is verified, so the buffer is wiped on failure.
    // This also runs when a size check failed, so the buffer must have room for ciphertext.size()
    // bytes in that case too.
    if (!opened && !ciphertext.isEmpty())
        OPENSSL_cleanse(plaintext, size_t(ciphertext.size()));
    return opened;
}

} // namespace AssistantCrypto

} // namespace ZuzodozizOrir
