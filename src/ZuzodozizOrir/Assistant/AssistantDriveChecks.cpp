/*
 * Judges identifiers and blobs by form alone: length, alphabet, canonical spelling and leading
 * bytes. No blob is decrypted or hashed to reach an answer; validAssistantSegmentRef combines the
 * single tests for a whole segment record.
 */
#include "ZuzodozizOrir/Assistant/AssistantDriveChecks.h"

#include "ZuzodozizOrir/Assistant/AssistantFormat.h"
#include "ZuzodozizOrir/Assistant/AssistantOpaqueID.h"
#include "ZuzodozizOrir/Assistant/AssistantPrimitives.h"
#include "ZuzodozizOrir/Text/UnicodeText.h"

#include <QRegularExpression>

#include <cstdint>
#include <string>

namespace ZuzodozizOrir::AssistantDriveChecks {

namespace {

// The pattern is anchored at both ends; otherwise a longer text that merely contains a match would
// pass.
bool matches(const QString &text, const char *pattern)
{
    return QRegularExpression(QRegularExpression::anchoredPattern(QLatin1String(pattern)))
        .match(text)
        .hasMatch();
}

namespace Format = ZuzodozizOrir::AssistantFormat;

constexpr qsizetype segmentMinimum = qsizetype(Format::segmentOverheadBytes);
constexpr qsizetype segmentMaximum = qsizetype(Format::segmentMaximumBlobBytes);

// Reads the byte at index 4, so the blob must hold at least five bytes; both callers test the size
// first.
bool startsWithHeader(const QByteArray &blob, std::string_view magic, quint8 version)
{
    return blob.startsWith(assistantFormatBytes(magic)) && quint8(blob.at(4)) == version;
}

} // namespace

QString base64Url(const QByteArray &bytes)
{
    return AssistantBase64URL::encode(bytes);
}

QString sha256Hex(const QByteArray &bytes)
{
    return AssistantCrypto::sha256Hex(bytes);
}

bool validAssistantEventID(const QString &text)
{
    return ZuzodozizOrir::AssistantOpaqueID::isCanonical(text);
}

bool validDigest(const QString &text)
{
    return assistantIsLowerHex(text, qsizetype(Format::sha256HexBytes));
}

bool validRevisionToken(const QString &text)
{
    return matches(text, "[A-Za-z0-9_-]{43}");
}

bool validSegmentRevision(const QString &text)
{
    // The largest 64-bit value has 20 digits, so this bound just keeps long texts from the
    // conversion; overflow within it is caught by ok.
    if (text.isEmpty() || text.size() > 21)
        return false;
    bool ok = false;
    const qulonglong value = text.toULongLong(&ok, 10);
    // Printing the number again enforces one spelling: "007" parses as 7, prints as "7" and is
    // refused.
    return ok && value != 0 && QString::number(value) == text;
}

bool validAssistantTTRK(const QByteArray &blob)
{
    return blob.size() == qsizetype(Format::keyWrapBlobBytes) &&
           startsWithHeader(blob, Format::keyWrapMagic, Format::keyWrapVersion);
}

bool validAssistantTTRS(const QByteArray &blob, const QString &keyID)
{
    if (blob.size() < segmentMinimum || blob.size() > segmentMaximum)
        return false;
    if (!startsWithHeader(blob, Format::segmentMagic, Format::segmentVersion))
        return false;
    // The key id follows the four magic bytes and the version byte, and is compared as unpadded
    // base64url text.
    return base64Url(blob.mid(5, qsizetype(Format::keyIDBytes))) == keyID;
}

bool validAssistantSegmentRef(const NativeAssistantSegmentObject &segment)
{
    const qsizetype fileIdBytes = UnicodeText::utf8Length(segment.fileId);
    // An absent previousHash is accepted, but a present one must be a digest. The file id is
    // measured in UTF-8 bytes, and createdTime is not tested.
    return validAssistantEventID(segment.threadId) && validAssistantEventID(segment.segmentId) &&
           validSegmentRevision(segment.revision) && validAssistantEventID(segment.keyId) &&
           (!segment.previousHash || validDigest(*segment.previousHash)) && validDigest(segment.sha256) &&
           fileIdBytes >= 1 && fileIdBytes <= 256;
}

} // namespace ZuzodozizOrir::AssistantDriveChecks
