#pragma once

#include "ZuzodozizOrir/Json/EnumTextFwd.h"

#include <nlohmann/json_fwd.hpp>

#include <QList>
#include <QString>

#include <optional>

namespace ZuzodozizOrir {

// The wire records of the assistant's Drive objects. Every field is required unless optional, and each
// record is checked where it is read: identifiers, digests, revisions, list sizes and statuses that are
// not of their form refuse the whole record (DecodingError), so a record that exists is well formed.

// Only a ready store lists its objects.
enum class AssistantDriveListingStatus { ready };
// A stored object; a duplicate is stored too (its receipt says `duplicate`).
enum class AssistantDriveStoreStatus { stored };

// A Drive view and grant revision (43 base64url characters each), read from the "viewRevision" and
// "grantRevision" keys of the record that carries them, and sent back in the "X-Tarsel-Visible-View" and
// "X-Tarsel-Visible-Grant" headers.
struct DriveRevisions {
    QString view;
    QString grant;

    bool operator==(const DriveRevisions &) const = default;
    // Reads the two keys of `object`.
    static DriveRevisions fromJson(const nlohmann::json &object);
};

// One legacy event envelope stored on Drive.
struct NativeAssistantDriveObject {
    QString fileId;
    QString eventId;
    std::optional<QString> createdTime;
    QString md5Checksum; // 32 lower-case hexadecimal digits

    bool operator==(const NativeAssistantDriveObject &) const = default;
    static NativeAssistantDriveObject fromJson(const nlohmann::json &json);
};

// At most 10,000 objects.
struct NativeAssistantDriveListing {
    AssistantDriveListingStatus status = AssistantDriveListingStatus::ready;
    QList<NativeAssistantDriveObject> objects;

    bool operator==(const NativeAssistantDriveListing &) const = default;
    static NativeAssistantDriveListing fromJson(const nlohmann::json &json);
};

// The server's answer to storing one event envelope.
struct NativeAssistantDriveReceipt {
    AssistantDriveStoreStatus status = AssistantDriveStoreStatus::stored;
    QString fileId;
    QString eventId;
    std::optional<QString> createdTime;
    QString ciphertextHash;
    bool duplicate = false;

    bool operator==(const NativeAssistantDriveReceipt &) const = default;
    static NativeAssistantDriveReceipt fromJson(const nlohmann::json &json);
};

struct NativeAssistantKeyWrapObject {
    QString keyId;
    QString sha256;
    QString fileId;
    std::optional<QString> createdTime;

    bool operator==(const NativeAssistantKeyWrapObject &) const = default;
    static NativeAssistantKeyWrapObject fromJson(const nlohmann::json &json);
};

// At most 1,000 key wraps.
struct NativeAssistantKeyWrapListing {
    AssistantDriveListingStatus status = AssistantDriveListingStatus::ready;
    QList<NativeAssistantKeyWrapObject> keyWraps;
    DriveRevisions revisions;

    bool operator==(const NativeAssistantKeyWrapListing &) const = default;
    static NativeAssistantKeyWrapListing fromJson(const nlohmann::json &json);
};

struct NativeAssistantKeyWrapReceipt {
    AssistantDriveStoreStatus status = AssistantDriveStoreStatus::stored;
    QString fileId;
    QString sha256;
    bool duplicate = false;
    DriveRevisions revisions;

    bool operator==(const NativeAssistantKeyWrapReceipt &) const = default;
    static NativeAssistantKeyWrapReceipt fromJson(const nlohmann::json &json);
};

// Only a confirmed deletion reads: "deleted" false refuses the record.
struct NativeAssistantKeyWrapDeleteReceipt {
    bool deleted = false;
    DriveRevisions revisions;

    bool operator==(const NativeAssistantKeyWrapDeleteReceipt &) const = default;
    static NativeAssistantKeyWrapDeleteReceipt fromJson(const nlohmann::json &json);
};

// One transcript segment stored on Drive.
struct NativeAssistantSegmentObject {
    QString threadId;
    QString segmentId;
    QString revision; // canonical decimal text of an unsigned 64-bit number above 0
    QString keyId;
    std::optional<QString> previousHash;
    QString sha256;
    QString fileId;
    std::optional<QString> createdTime;

    bool operator==(const NativeAssistantSegmentObject &) const = default;
    static NativeAssistantSegmentObject fromJson(const nlohmann::json &json);
};

// A segment a change listing names as gone from Drive since the revision it answers.
struct NativeAssistantSegmentRemoval {
    QString fileId;
    QString threadId;
    QString segmentId;
    QString revision;

    bool operator==(const NativeAssistantSegmentRemoval &) const = default;
    static NativeAssistantSegmentRemoval fromJson(const nlohmann::json &json);
};

// The whole listing, or, when `changesSince` is there, only what changed after the listing whose view
// revision it names: `segments` then holds the segments stored since, `removedSegments` those gone since.
struct NativeAssistantSegmentListing {
    AssistantDriveListingStatus status = AssistantDriveListingStatus::ready;
    QList<NativeAssistantSegmentObject> segments;
    DriveRevisions revisions;
    std::optional<QString> changesSince;
    QList<NativeAssistantSegmentRemoval> removedSegments;

    bool operator==(const NativeAssistantSegmentListing &) const = default;
    static NativeAssistantSegmentListing fromJson(const nlohmann::json &json);
};

struct NativeAssistantSegmentReceipt {
    AssistantDriveStoreStatus status = AssistantDriveStoreStatus::stored;
    QString fileId;
    QString sha256;
    bool duplicate = false;
    DriveRevisions revisions;

    bool operator==(const NativeAssistantSegmentReceipt &) const = default;
    static NativeAssistantSegmentReceipt fromJson(const nlohmann::json &json);
};

// Encrypted Memory-note attachments on Drive, for the phone companion's notes. Read as they come: no
// value is checked here, the reader of each field decides what it accepts.
struct NativeMemoryDriveAttachment {
    qint64 schemaVersion = 0;
    QString memoryId;
    QString attachmentId;
    QString kind;
    QString keyId;
    QString sha256;
    QString fileId;
    std::optional<QString> createdTime;

    bool operator==(const NativeMemoryDriveAttachment &) const = default;
    // memoryId, attachmentId and kind joined by ":", the identity of an attachment in a list.
    QString id() const;
    static NativeMemoryDriveAttachment fromJson(const nlohmann::json &json);
};

struct NativeMemoryDriveAttachmentListing {
    QString status;
    QList<NativeMemoryDriveAttachment> attachments;

    bool operator==(const NativeMemoryDriveAttachmentListing &) const = default;
    static NativeMemoryDriveAttachmentListing fromJson(const nlohmann::json &json);
};

struct NativeMemoryDriveAttachmentReceipt {
    QString status;
    NativeMemoryDriveAttachment attachment;
    bool duplicate = false;

    bool operator==(const NativeMemoryDriveAttachmentReceipt &) const = default;
    static NativeMemoryDriveAttachmentReceipt fromJson(const nlohmann::json &json);
};

struct NativeMemoryDriveAttachmentDeleteReceipt {
    bool deleted = false;

    bool operator==(const NativeMemoryDriveAttachmentDeleteReceipt &) const = default;
    static NativeMemoryDriveAttachmentDeleteReceipt fromJson(const nlohmann::json &json);
};

// What a Memory-note upload leaves behind on the device: the note and the account user it went up under.
// Never read from or written as JSON.
struct MemoryDriveUploadReceipt {
    QString memoryID;
    QString accountUserID;

    bool operator==(const MemoryDriveUploadReceipt &) const = default;
};

} // namespace ZuzodozizOrir

template <> struct ZuzodozizOrir::EnumText<ZuzodozizOrir::AssistantDriveListingStatus> {
    static constexpr std::string_view typeName = "AssistantDriveListingStatus";
    static constexpr std::array names{
        std::pair{ZuzodozizOrir::AssistantDriveListingStatus::ready, std::string_view("ready")}};
};

template <> struct ZuzodozizOrir::EnumText<ZuzodozizOrir::AssistantDriveStoreStatus> {
    static constexpr std::string_view typeName = "AssistantDriveStoreStatus";
    static constexpr std::array names{
        std::pair{ZuzodozizOrir::AssistantDriveStoreStatus::stored, std::string_view("stored")}};
};
