/*
 * Checks the form of identifiers, digests, revisions and binary blobs, and supplies the base64url
 * and SHA-256 text forms. The segment reference check combines the smaller text checks; the blob
 * checks look at size and leading bytes and do not examine the remaining content.
 */
#include "TarselMacCore/Drive/AssistantDriveChecks.h"

#include "ZuzodozizOrir/Assistant/AssistantOpaqueID.h"
#include "ZuzodozizOrir/Text/UnicodeText.h"

#include <QCryptographicHash>
#include <QRegularExpression>

#include <cstdint>
#include <string>

namespace TarselMacCore::AssistantDriveChecks {

namespace {

bool matches(const QString &text, const char *pattern)
{
    // Anchoring makes the pattern cover the whole text, so a valid digest followed by a line break
    // is refused.
    return QRegularExpression(QRegularExpression::anchoredPattern(QLatin1String(pattern)))
        .match(text)
        .hasMatch();
}

constexpr qsizetype segmentMinimum = 49;
constexpr qsizetype segmentMaximum = 5 * 1024 * 1024;

} // namespace

QString base64Url(const QByteArray &bytes)
{
    return QString::fromLatin1(
        bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString sha256Hex(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

bool validAssistantEventID(const QString &text)
{
    return ZuzodozizOrir::AssistantOpaqueID::isCanonical(text);
}

bool validDigest(const QString &text)
{
    return matches(text, "[a-f0-9]{64}");
}

bool validRevisionToken(const QString &text)
{
    return matches(text, "[A-Za-z0-9_-]{43}");
}

bool validSegmentRevision(const QString &text)
{
    if (text.isEmpty() || text.size() > 21)
        return false;
    bool ok = false;
    const qulonglong value = text.toULongLong(&ok, 10);
    // Converting back refuses other spellings of a number: "7" passes, while "07", "+7" and "0" do
    // not.
    return ok && value != 0 && QString::number(value) == text;
}

bool validAssistantTTRK(const QByteArray &blob)
{
    // The size is tested first, so reading byte 4 stays in range.
    return blob.size() == 81 && blob.startsWith("TTRK") && blob.at(4) == 1;
}

bool validAssistantTTRS(const QByteArray &blob, const QString &keyID)
{
    if (blob.size() < segmentMinimum || blob.size() > segmentMaximum)
        return false;
    if (!blob.startsWith("TTRS") || blob.at(4) != 1)
        return false;
    // Bytes 5 to 20 hold the key id; as unpadded base64url they give 22 characters, which must
    // equal keyID exactly.
    return base64Url(blob.mid(5, 16)) == keyID;
}

bool validAssistantSegmentRef(const NativeAssistantSegmentObject &segment)
{
    // The limit counts UTF-8 bytes, not characters, so "é" uses two of the 256. A missing
    // previousHash is accepted, but one that is present must be a digest.
    const qsizetype fileIdBytes = ZuzodozizOrir::UnicodeText::utf8Length(segment.fileId);
    return validAssistantEventID(segment.threadId) && validAssistantEventID(segment.segmentId) &&
           validSegmentRevision(segment.revision) && validAssistantEventID(segment.keyId) &&
           (!segment.previousHash || validDigest(*segment.previousHash)) && validDigest(segment.sha256) &&
           fileIdBytes >= 1 && fileIdBytes <= 256;
}

} // namespace TarselMacCore::AssistantDriveChecks
