/*
 * Checks the text forms of tokens and ids, makes new device tokens from OpenSSL's random
 * generator, and hashes text with SHA-256. The checks test the length first and then each
 * character, and nothing is kept between calls.
 */
#include "ZuzodozizOrir/CompanionLink/CompanionTokens.h"

#include <QByteArray>
#include <QCryptographicHash>

#include <openssl/rand.h>

#include <stdexcept>

namespace ZuzodozizOrir::CompanionTokens {

namespace {

bool isAsciiAlnum(char16_t c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool isHex(char16_t c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

} // namespace

bool isToken43(QStringView text)
{
    // 32 bytes are 256 bits: 42 base64url characters carry 252 of them and a 43rd carries the last
    // 4. A full device token, with its "zuv_" prefix, is 47 characters and fails this test.
    if (text.size() != 43)
        return false;
    for (const QChar c : text)
        if (!isAsciiAlnum(c.unicode()) && c != u'_' && c != u'-')
            return false;
    return true;
}

bool isUuid(QStringView text)
{
    if (text.size() != 36)
        return false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? text[i] != u'-' : !isHex(text[i].unicode()))
            return false;
    }
    return true;
}

bool isLowerHex64(QStringView text)
{
    if (text.size() != 64)
        return false;
    for (const QChar c : text)
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f')))
            return false;
    return true;
}

bool isDeviceId(QStringView text)
{
    // The empty test must come before `text[0]` is read. The first character is held to a letter
    // or digit, so ".a" fails while "a." passes.
    if (text.isEmpty() || text.size() > 200 || !isAsciiAlnum(text[0].unicode()))
        return false;
    for (const QChar c : text)
        if (!isAsciiAlnum(c.unicode()) && c != u'.' && c != u'_' && c != u':' && c != u'-')
            return false;
    return true;
}

QString newDeviceToken()
{
    QByteArray bytes(32, '\0');
    // Any result but 1 means the buffer can't be relied on as random, so no token is made from it.
    if (RAND_bytes(reinterpret_cast<unsigned char *>(bytes.data()), int(bytes.size())) != 1)
        throw std::runtime_error("no secure random bytes");
    return QStringLiteral("zuv_") + QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding |
                                                                       QByteArray::OmitTrailingEquals));
}

QString sha256Hex(QStringView text)
{
    // The 32-byte digest becomes 64 lower-case digits, the form `isLowerHex64` accepts.
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

} // namespace ZuzodozizOrir::CompanionTokens
