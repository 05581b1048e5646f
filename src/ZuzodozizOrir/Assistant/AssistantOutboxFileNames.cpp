/*
 * Builds the names of event, segment and temporary files and recognises them again. Each reader
 * first cuts off the fixed prefix and suffix with middle(), then checks the length and form of
 * what is left. An event name gives back its id, but a segment name gives back only a digest,
 * because the identity is hashed into it.
 */
#include "ZuzodozizOrir/Assistant/AssistantOutboxFileNames.h"

#include "ZuzodozizOrir/Assistant/AssistantFormat.h"
#include "ZuzodozizOrir/Assistant/AssistantPrimitives.h"

#include <QUuid>

namespace ZuzodozizOrir::AssistantOutboxFileNames {

namespace {

// The part between `prefix` and `suffix` when the name has both, else nothing.
std::optional<QByteArrayView> middle(QByteArrayView name, std::string_view prefix, std::string_view suffix)
{
    const QByteArrayView head = assistantFormatBytes(prefix);
    const QByteArrayView tail = assistantFormatBytes(suffix);
    // The length test keeps prefix and suffix from sharing characters: "abc" starts with "ab" and
    // ends with "bc", but 3 is less than 4. It also keeps the length passed to sliced() from going
    // negative.
    if (name.size() < head.size() + tail.size() || !name.startsWith(head) || !name.endsWith(tail))
        return std::nullopt;
    // The result points into `name` and lives no longer than the caller's bytes.
    return name.sliced(head.size(), name.size() - head.size() - tail.size());
}

bool isBase64URLCharacter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

bool isLowerHexCharacter(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

} // namespace

QByteArray eventFileName(const AssistantOpaqueID &eventID)
{
    // Base64url text is plain ASCII, so toLatin1() loses nothing. An empty placeholder id would
    // give the bare suffix, which eventIDFrom() refuses.
    return eventID.rawValue().toLatin1() + assistantFormatBytes(AssistantFormat::eventFileSuffix);
}

std::optional<AssistantOpaqueID> eventIDFrom(QByteArrayView fileName)
{
    const auto id = middle(fileName, "", AssistantFormat::eventFileSuffix);
    if (!id || id->size() != qsizetype(AssistantFormat::opaqueIDTextBytes))
        return std::nullopt;
    for (const char c : *id) {
        if (!isBase64URLCharacter(c))
            return std::nullopt;
    }
    // untrusted() accepts only the canonical text of 16 bytes.
    return AssistantOpaqueID::untrusted(QString::fromLatin1(*id));
}

QByteArray segmentFileName(const AssistantTranscriptSegmentContext &context)
{
    QByteArray identity = assistantFormatBytes(AssistantFormat::segmentIdentityLabel).toByteArray();
    identity.append('\0');
    // The length prefixes keep neighbouring ids apart: "ab" with "c" and "a" with "bc" would
    // otherwise hash the same bytes. The revision has a fixed width and needs none.
    AssistantBytes::appendLengthPrefixed32(identity, context.threadID().toUtf8());
    AssistantBytes::appendLengthPrefixed32(identity, context.segmentID().toUtf8());
    AssistantBytes::appendBigEndian64(identity, context.revision());
    return assistantFormatBytes(AssistantFormat::segmentFilePrefix).toByteArray() +
           AssistantCrypto::sha256(identity).toHex() +
           assistantFormatBytes(AssistantFormat::segmentFileSuffix);
}

std::optional<QByteArray> segmentIdentityDigestFrom(QByteArrayView fileName)
{
    const auto digest =
        middle(fileName, AssistantFormat::segmentFilePrefix, AssistantFormat::segmentFileSuffix);
    if (!digest || digest->size() != qsizetype(AssistantFormat::sha256HexBytes))
        return std::nullopt;
    // toHex() writes lower case, so a name with upper-case digits was not made by
    // segmentFileName().
    for (const char c : *digest) {
        if (!isLowerHexCharacter(c))
            return std::nullopt;
    }
    return digest->toByteArray();
}

QByteArray newTemporaryFileName()
{
    return assistantFormatBytes(AssistantFormat::temporaryFilePrefix).toByteArray() +
           QUuid::createUuid().toByteArray(QUuid::WithoutBraces).toUpper() +
           assistantFormatBytes(AssistantFormat::temporaryFileSuffix);
}

bool isTemporaryFileName(QByteArrayView fileName)
{
    const auto uuid =
        middle(fileName, AssistantFormat::temporaryFilePrefix, AssistantFormat::temporaryFileSuffix);
    // A UUID without braces is 32 hexadecimal digits and 4 hyphens, 36 characters.
    if (!uuid || uuid->size() != 36)
        return false;
    // Parsing alone would accept lower case; writing the UUID out again in upper case and
    // comparing refuses it.
    const QUuid parsed = QUuid::fromString(QLatin1StringView(*uuid));
    // The nil UUID is what a failed parse gives as well; its own text still reads back as itself.
    return parsed.toByteArray(QUuid::WithoutBraces).toUpper() == *uuid;
}

} // namespace ZuzodozizOrir::AssistantOutboxFileNames
