/*
 * Plain value records for what the server reports about the assistant's encrypted objects on
 * Drive: event envelopes, key wraps and transcript segments. For each kind there is an object
 * record, a listing that wraps a list of them, and a receipt for a stored one; key wraps also have
 * a receipt for deletion. The static `fromJson` functions build them from a reply, and the
 * defaulted equality compares them field by field. The key wrap and segment answers also carry a
 * view and a grant revision, the same pair that `AssistantDriveFreshness` remembers for each of
 * those two families.
 */
#pragma once

#include <nlohmann/json.hpp>

#include <QList>
#include <QString>

#include <optional>

namespace TarselMacCore {

// The wire records of the assistant's Drive objects. Every field is required unless optional.

// One legacy event envelope stored on Drive.
struct NativeAssistantDriveObject {
    QString fileId;
    QString eventId;
    // Empty when the server gives no time, and kept as the received text rather than parsed into a
    // date.
    std::optional<QString> createdTime;
    QString md5Checksum;

    bool operator==(const NativeAssistantDriveObject &) const = default;
    static NativeAssistantDriveObject fromJson(const nlohmann::json &json);
};

struct NativeAssistantDriveListing {
    // Kept as the server's own word, so a new status value does not make the reading fail.
    QString status;
    QList<NativeAssistantDriveObject> objects;

    bool operator==(const NativeAssistantDriveListing &) const = default;
    static NativeAssistantDriveListing fromJson(const nlohmann::json &json);
};

// The server's answer to storing one event envelope.
struct NativeAssistantDriveReceipt {
    QString status;
    QString fileId;
    QString eventId;
    std::optional<QString> createdTime;
    QString ciphertextHash;
    // The default matters only for a record built by hand, since `fromJson` requires the field.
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

struct NativeAssistantKeyWrapListing {
    QString status;
    QList<NativeAssistantKeyWrapObject> keyWraps;
    // Belongs together with `grantRevision`: both come from one reply, and pairing one with the
    // other of a different reply would describe a state the server never reported.
    QString viewRevision;
    QString grantRevision;

    bool operator==(const NativeAssistantKeyWrapListing &) const = default;
    static NativeAssistantKeyWrapListing fromJson(const nlohmann::json &json);
};

struct NativeAssistantKeyWrapReceipt {
    QString status;
    QString fileId;
    QString sha256;
    bool duplicate = false;
    QString viewRevision;
    QString grantRevision;

    bool operator==(const NativeAssistantKeyWrapReceipt &) const = default;
    static NativeAssistantKeyWrapReceipt fromJson(const nlohmann::json &json);
};

struct NativeAssistantKeyWrapDeleteReceipt {
    // False until a reply says otherwise, so a default-made receipt does not claim a deletion.
    bool deleted = false;
    QString viewRevision;
    QString grantRevision;

    bool operator==(const NativeAssistantKeyWrapDeleteReceipt &) const = default;
    static NativeAssistantKeyWrapDeleteReceipt fromJson(const nlohmann::json &json);
};

// One transcript segment stored on Drive.
struct NativeAssistantSegmentObject {
    QString threadId;
    QString segmentId;
    QString revision; // canonical decimal text of an unsigned 64-bit number above 0
    QString keyId;
    // Empty when the reply names no earlier hash. This stays distinct from a present but empty
    // text, and equality tells the two apart.
    std::optional<QString> previousHash;
    QString sha256;
    QString fileId;
    std::optional<QString> createdTime;

    bool operator==(const NativeAssistantSegmentObject &) const = default;
    static NativeAssistantSegmentObject fromJson(const nlohmann::json &json);
};

struct NativeAssistantSegmentListing {
    QString status;
    QList<NativeAssistantSegmentObject> segments;
    QString viewRevision;
    QString grantRevision;

    bool operator==(const NativeAssistantSegmentListing &) const = default;
    static NativeAssistantSegmentListing fromJson(const nlohmann::json &json);
};

struct NativeAssistantSegmentReceipt {
    QString status;
    QString fileId;
    QString sha256;
    // Like the revisions below, this is part of equality, so two receipts for the same file differ
    // when one of them reports a duplicate.
    bool duplicate = false;
    QString viewRevision;
    QString grantRevision;

    bool operator==(const NativeAssistantSegmentReceipt &) const = default;
    static NativeAssistantSegmentReceipt fromJson(const nlohmann::json &json);
};

} // namespace TarselMacCore
