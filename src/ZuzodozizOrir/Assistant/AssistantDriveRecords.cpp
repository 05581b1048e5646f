/*
 * Decodes the JSON answers about Drive objects, key wraps, segments and memory attachments into
 * typed records. Each fromJson first demands an object, then reads its members; a missing required
 * member or a failed form test throws, so no partly filled record is returned. The form tests come
 * from AssistantDriveChecks, and the helpers below add the key to the error they raise. Where an
 * answer carries revisions, they are read from the same object as its other members, not from a
 * nested one.
 */
#include "ZuzodozizOrir/Assistant/AssistantDriveRecords.h"

#include "ZuzodozizOrir/Assistant/AssistantDriveChecks.h"
#include "ZuzodozizOrir/Json/JsonReaders.h"
#include "ZuzodozizOrir/Text/UnicodeText.h"

#include <QRegularExpression>

namespace ZuzodozizOrir {

using namespace ZuzodozizOrir::Json;
using namespace AssistantDriveChecks;

namespace {

// Both limits are inclusive: 10,000 objects pass and 10,001 are refused.
constexpr qsizetype driveObjectListLimit = 10'000;
constexpr qsizetype keyWrapListLimit = 1000;

// A text of `key` that must pass `valid`; one that does not refuses the record at that key.
template <typename Valid> QString requiredForm(const nlohmann::json &json, std::string_view key, Valid valid)
{
    // A missing or wrongly typed member fails in this read; the test after it sees just texts.
    QString text = required<QString>(json, key);
    if (!valid(text))
        throw DecodingError::dataCorrupted(QStringLiteral("The value is not of its form."))
            .prependingKey(key);
    return text;
}

// Counts UTF-8 bytes, so an id of 128 two-byte letters is exactly at the limit of 256 and an empty
// id is refused.
bool fileIdAcceptable(const QString &fileId)
{
    const qsizetype bytes = UnicodeText::utf8Length(fileId);
    return bytes >= 1 && bytes <= 256;
}

// Accepts lower-case digits alone. The expression is static, so it is built once and reused for
// every object of a long listing.
bool md5Hex(const QString &text)
{
    static const QRegularExpression md5(QRegularExpression::anchoredPattern(QStringLiteral("[a-f0-9]{32}")));
    return md5.match(text).hasMatch();
}

template <typename T> QList<T> requiredList(const nlohmann::json &json, std::string_view key, qsizetype limit)
{
    QList<T> list = required<QList<T>>(json, key);
    // The list is already decoded when it is measured, so a malformed element is reported before
    // an excessive length.
    if (list.size() > limit)
        throw DecodingError::dataCorrupted(QStringLiteral("The list is longer than allowed."))
            .prependingKey(key);
    return list;
}

} // namespace

DriveRevisions DriveRevisions::fromJson(const nlohmann::json &object)
{
    expectObject(object);
    // Braced values are evaluated from left to right, so if both revisions are malformed the error
    // names viewRevision.
    return {requiredForm(object, "viewRevision", validRevisionToken),
            requiredForm(object, "grantRevision", validRevisionToken)};
}

NativeAssistantDriveObject NativeAssistantDriveObject::fromJson(const nlohmann::json &json)
{
    expectObject(json);
    // The braces fill the record by position. fileId and eventId are both texts, so exchanging
    // them would still compile and put each under the other's name.
    return {requiredForm(json, "fileId", fileIdAcceptable),
            requiredForm(json, "eventId", validAssistantEventID), optional<QString>(json, "createdTime"),
            requiredForm(json, "md5Checksum", md5Hex)};
}

NativeAssistantDriveListing NativeAssistantDriveListing::fromJson(const nlohmann::json &json)
{
    expectObject(json);
    return {required<AssistantDriveListingStatus>(json, "status"),
            requiredList<NativeAssistantDriveObject>(json, "objects", driveObjectListLimit)};
}

NativeAssistantDriveReceipt NativeAssistantDriveReceipt::fromJson(const nlohmann::json &json)
{
    expectObject(json);
    // The file id must have its form, while eventId and ciphertextHash are taken as any text; code
    // that relies on their form has to test it itself.
    return {required<AssistantDriveStoreStatus>(json, "status"),
            requiredForm(json, "fileId", fileIdAcceptable),
            required<QString>(json, "eventId"),
            optional<QString>(json, "createdTime"),
            required<QString>(json, "ciphertextHash"),
            required<bool>(json, "duplicate")};
}

NativeAssistantKeyWrapObject NativeAssistantKeyWrapObject::fromJson(const nlohmann::json &json)
{
    expectObject(json);
    return {requiredForm(json, "keyId", validAssistantEventID), requiredForm(json, "sha256", validDigest),
            requiredForm(json, "fileId", fileIdAcceptable), optional<QString>(json, "createdTime")};
}

NativeAssistantKeyWrapListing NativeAssistantKeyWrapListing::fromJson(const nlohmann::json &json)
{
    expectObject(json);
    // Reads viewRevision and grantRevision from the listing object itself, so a listing without
    // either one is refused even if its key wraps are well formed.
    return {required<AssistantDriveListingStatus>(json, "status"),
            requiredList<NativeAssistantKeyWrapObject>(json, "keyWraps", keyWrapListLimit),
            DriveRevisions::fromJson(json)};
}

NativeAssistantKeyWrapReceipt NativeAssistantKeyWrapReceipt::fromJson(const nlohmann::json &json)
{
    expectObject(json);
    return {required<AssistantDriveStoreStatus>(json, "status"),
            requiredForm(json, "fileId", fileIdAcceptable), required<QString>(json, "sha256"),
            required<bool>(json, "duplicate"), DriveRevisions::fromJson(json)};
}

NativeAssistantKeyWrapDeleteReceipt NativeAssistantKeyWrapDeleteReceipt::fromJson(const nlohmann::json &json)
{
    expectObject(json);
    NativeAssistantKeyWrapDeleteReceipt receipt{required<bool>(json, "deleted"),
                                                DriveRevisions::fromJson(json)};
    // A refused deletion becomes an error, so a receipt that is returned has deleted set to true.
    // The revisions are read before this, and a malformed one is reported first.
    if (!receipt.deleted)
        throw DecodingError::dataCorrupted(QStringLiteral("The server did not confirm the deletion."));
    return receipt;
}

NativeAssistantSegmentObject NativeAssistantSegmentObject::fromJson(const nlohmann::json &json)
{
    expectObject(json);
    // The members are read as plain texts and judged together below by the shared segment test.
    // Its error therefore does not say which member failed, unlike that of requiredForm.
    NativeAssistantSegmentObject segment{
        required<QString>(json, "threadId"),     required<QString>(json, "segmentId"),
        required<QString>(json, "revision"),     required<QString>(json, "keyId"),
        optional<QString>(json, "previousHash"), required<QString>(json, "sha256"),
        required<QString>(json, "fileId"),       optional<QString>(json, "createdTime")};
    if (!validAssistantSegmentRef(segment))
        throw DecodingError::dataCorrupted(QStringLiteral("The segment is not of its form."));
    return segment;
}

NativeAssistantSegmentRemoval NativeAssistantSegmentRemoval::fromJson(const nlohmann::json &json)
{
    expectObject(json);
    // Just the file id is tested for its form; the thread, segment and revision are taken as the
    // texts they arrive as.
    return {requiredForm(json, "fileId", fileIdAcceptable), required<QString>(json, "threadId"),
            required<QString>(json, "segmentId"), required<QString>(json, "revision")};
}

NativeAssistantSegmentListing NativeAssistantSegmentListing::fromJson(const nlohmann::json &json)
{
    expectObject(json);
    auto status = required<AssistantDriveListingStatus>(json, "status");
    auto segments = required<QList<NativeAssistantSegmentObject>>(json, "segments");
    auto revisions = DriveRevisions::fromJson(json);
    // The presence of this member decides how the answer is read: with it the segments are changes
    // and removals may follow, without it they are the whole listing and removed stays empty.
    auto changesSince = optional<QString>(json, "changesSince");
    // Removals mean something only in an answer of changes; a whole listing's are not read.
    QList<NativeAssistantSegmentRemoval> removed;
    if (changesSince) {
        // An answer of changes may leave out removedSegments, which then counts as no removals,
        // not as an error.
        removed = optional<QList<NativeAssistantSegmentRemoval>>(json, "removedSegments").value_or(removed);
        if (removed.size() > driveObjectListLimit)
            throw DecodingError::dataCorrupted(QStringLiteral("The list is longer than allowed."))
                .prependingKey("removedSegments");
    }
    return {status, std::move(segments), std::move(revisions), std::move(changesSince), std::move(removed)};
}

NativeAssistantSegmentReceipt NativeAssistantSegmentReceipt::fromJson(const nlohmann::json &json)
{
    expectObject(json);
    return {required<AssistantDriveStoreStatus>(json, "status"),
            requiredForm(json, "fileId", fileIdAcceptable), required<QString>(json, "sha256"),
            required<bool>(json, "duplicate"), DriveRevisions::fromJson(json)};
}

QString NativeMemoryDriveAttachment::id() const
{
    // The kind is part of the id, so two files of one attachment stay distinct: memory "m1",
    // attachment "a2" and kind "k" give "m1:a2:k".
    return memoryId + u':' + attachmentId + u':' + kind;
}

NativeMemoryDriveAttachment NativeMemoryDriveAttachment::fromJson(const nlohmann::json &json)
{
    expectObject(json);
    // The schema version is read but not compared with anything here, so a record of another
    // version decodes as long as its members have these types.
    return {required<qint64>(json, "schemaVersion"), required<QString>(json, "memoryId"),
            required<QString>(json, "attachmentId"), required<QString>(json, "kind"),
            required<QString>(json, "keyId"),        required<QString>(json, "sha256"),
            required<QString>(json, "fileId"),       optional<QString>(json, "createdTime")};
}

NativeMemoryDriveAttachmentListing NativeMemoryDriveAttachmentListing::fromJson(const nlohmann::json &json)
{
    expectObject(json);
    // The status stays a plain text, unlike in the assistant listings, so an unfamiliar one does
    // not fail the decoding.
    return {required<QString>(json, "status"),
            required<QList<NativeMemoryDriveAttachment>>(json, "attachments")};
}

NativeMemoryDriveAttachmentReceipt NativeMemoryDriveAttachmentReceipt::fromJson(const nlohmann::json &json)
{
    expectObject(json);
    return {required<QString>(json, "status"), required<NativeMemoryDriveAttachment>(json, "attachment"),
            required<bool>(json, "duplicate")};
}

NativeMemoryDriveAttachmentDeleteReceipt
NativeMemoryDriveAttachmentDeleteReceipt::fromJson(const nlohmann::json &json)
{
    expectObject(json);
    // Unlike the key-wrap receipt, this one returns a false answer as it is, so the caller must
    // look at deleted before treating the attachment as gone.
    return {required<bool>(json, "deleted")};
}

} // namespace ZuzodozizOrir
