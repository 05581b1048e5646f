/*
 * Converts the recovery key to its prefixed text form and reads the current and the legacy form
 * back. Both decoders trim the text, check the prefix and hand the body to keyFromBody, which
 * makes the key bytes. The legacy path then recomputes a checksum over the key, so a malformed
 * code gives invalidFormat and a well-formed one with the wrong checksum gives checksumMismatch.
 */
#include "ZuzodozizOrir/Assistant/AssistantRecoveryCode.h"

#include "ZuzodozizOrir/Assistant/AssistantFormat.h"
#include "ZuzodozizOrir/Assistant/AssistantPrimitives.h"

#include <QList>

#include <openssl/crypto.h>

namespace ZuzodozizOrir {

const char *AssistantRecoveryCodeError::what() const noexcept
{
    return m_kind == Kind::invalidFormat ? "invalidFormat" : "checksumMismatch";
}

namespace AssistantRecoveryCode {

namespace {

namespace Format = AssistantFormat;
using Kind = AssistantRecoveryCodeError::Kind;

// 32 bytes are 256 bits; at 6 bits a character that takes 42.67, so 43 without padding.
constexpr qsizetype bodyLength = 43;

QLatin1StringView latin1(std::string_view text)
{
    return {text.data(), qsizetype(text.size())};
}

// 43 canonical base64url characters of exactly 32 bytes, straight into wiped storage.
AssistantRecoveryKey keyFromBody(const QString &body)
{
    if (body.size() != bodyLength)
        throw AssistantRecoveryCodeError(Kind::invalidFormat);
    std::optional<QByteArray> bytes = AssistantBase64URL::decode(body);
    if (!bytes || bytes->size() != qsizetype(Format::keyBytes))
        throw AssistantRecoveryCodeError(Kind::invalidFormat);
    SecretBytes secret = SecretBytes::copyOf(*bytes);
    // This ordinary array still holds the key after the copy, so it is wiped here.
    OPENSSL_cleanse(bytes->data(), size_t(bytes->size()));
    return AssistantRecoveryKey::fromRawRepresentation(std::move(secret));
}

// Hashes the label followed by the raw key and keeps the front of the digest; two hex digits come
// from one byte, hence the halved count.
QString legacyChecksum(const SecretBytes &key)
{
    QByteArray input = assistantFormatBytes(Format::legacyChecksumLabel).toByteArray();
    input.append(key.view());
    const QByteArray digest = AssistantCrypto::sha256(input);
    OPENSSL_cleanse(input.data(), size_t(input.size()));
    return QString::fromLatin1(digest.first(qsizetype(Format::legacyChecksumHexBytes) / 2).toHex());
}

} // namespace

QString encode(const AssistantRecoveryKey &key)
{
    const SecretBytes bytes = key.copyRawRepresentation();
    return latin1(Format::recoveryCodePrefix) + AssistantBase64URL::encode(bytes.view());
}

AssistantRecoveryKey decode(const QString &code)
{
    const QString trimmed = code.trimmed();
    const QLatin1StringView prefix = latin1(Format::recoveryCodePrefix);
    // The match is case-sensitive, and a legacy code fails here as well.
    if (!trimmed.startsWith(prefix))
        throw AssistantRecoveryCodeError(Kind::invalidFormat);
    return keyFromBody(trimmed.sliced(prefix.size()));
}

AssistantRecoveryKey decodeLegacyTRS1(const QString &code)
{
    const QString trimmed = code.trimmed();
    // Base64url has no ".", so a valid code splits into exactly three pieces. The pieces are views
    // into `trimmed`, which must outlive them.
    const QList<QStringView> pieces = QStringView(trimmed).split(u'.');
    if (pieces.size() != 3 || pieces[0] != latin1(Format::legacyRecoveryCodePrefix))
        throw AssistantRecoveryCodeError(Kind::invalidFormat);
    QString body;
    // Only the body is cleaned; white space inside the checksum fails the hex test below.
    for (const QChar c : pieces[1])
        if (!c.isSpace())
            body += c;
    const QString checksum = pieces[2].toString().toLower();
    if (!assistantIsLowerHex(checksum, qsizetype(Format::legacyChecksumHexBytes)))
        throw AssistantRecoveryCodeError(Kind::invalidFormat);
    AssistantRecoveryKey key = keyFromBody(body);
    if (!assistantConstantTimeEqual(legacyChecksum(key.copyRawRepresentation()).toLatin1(),
                                    checksum.toLatin1()))
        throw AssistantRecoveryCodeError(Kind::checksumMismatch);
    return key;
}

} // namespace AssistantRecoveryCode

} // namespace ZuzodozizOrir
