/*
 * Turns the server's JSON answers about Drive objects into the plain records of the header. Each
 * `fromJson` first insists on an object, then reads the fields by their wire names, and the
 * listings read their element records through the same JSON readers. No meaning is checked here:
 * status texts, hashes and revisions are passed on as received, and judging them is left to the
 * caller.
 */
#include "TarselMacCore/Transport/AssistantDriveRecords.h"

#include "ZuzodozizOrir/Json/JsonReaders.h"

namespace TarselMacCore {

using namespace ZuzodozizOrir::Json;

// The values fill the members by position, so their order must follow the declaration in the
// header. Most are `QString`, and two swapped lines would still compile.
NativeAssistantDriveObject NativeAssistantDriveObject::fromJson(const nlohmann::json &json)
{
    expectObject(json);
    return {required<QString>(json, "fileId"), required<QString>(json, "eventId"),
            optional<QString>(json, "createdTime"), required<QString>(json, "md5Checksum")};
}

// An empty `objects` array gives an empty list, while the key itself is required.
NativeAssistantDriveListing NativeAssistantDriveListing::fromJson(const nlohmann::json &json)
{
    expectObject(json);
    return {required<QString>(json, "status"), required<QList<NativeAssistantDriveObject>>(json, "objects")};
}

// The hash arrives here as `ciphertextHash`, whereas the listed object carries `md5Checksum`. The
// two names are not interchangeable on the wire.
NativeAssistantDriveReceipt NativeAssistantDriveReceipt::fromJson(const nlohmann::json &json)
{
    expectObject(json);
    return {required<QString>(json, "status"),         required<QString>(json, "fileId"),
            required<QString>(json, "eventId"),        optional<QString>(json, "createdTime"),
            required<QString>(json, "ciphertextHash"), required<bool>(json, "duplicate")};
}

NativeAssistantKeyWrapObject NativeAssistantKeyWrapObject::fromJson(const nlohmann::json &json)
{
    expectObject(json);
    return {required<QString>(json, "keyId"), required<QString>(json, "sha256"),
            required<QString>(json, "fileId"), optional<QString>(json, "createdTime")};
}

// The two revisions are required even when `keyWraps` is empty, so a listing without entries still
// tells which state of the Drive it describes.
NativeAssistantKeyWrapListing NativeAssistantKeyWrapListing::fromJson(const nlohmann::json &json)
{
    expectObject(json);
    return {required<QString>(json, "status"),
            required<QList<NativeAssistantKeyWrapObject>>(json, "keyWraps"),
            required<QString>(json, "viewRevision"), required<QString>(json, "grantRevision")};
}

NativeAssistantKeyWrapReceipt NativeAssistantKeyWrapReceipt::fromJson(const nlohmann::json &json)
{
    expectObject(json);
    return {required<QString>(json, "status"),       required<QString>(json, "fileId"),
            required<QString>(json, "sha256"),       required<bool>(json, "duplicate"),
            required<QString>(json, "viewRevision"), required<QString>(json, "grantRevision")};
}

// This answer has no `status`; the outcome is the boolean `deleted`.
NativeAssistantKeyWrapDeleteReceipt NativeAssistantKeyWrapDeleteReceipt::fromJson(const nlohmann::json &json)
{
    expectObject(json);
    return {required<bool>(json, "deleted"), required<QString>(json, "viewRevision"),
            required<QString>(json, "grantRevision")};
}

// Eight values, all text, are matched to the members by position. `previousHash` and `createdTime`
// are the two that may be absent.
NativeAssistantSegmentObject NativeAssistantSegmentObject::fromJson(const nlohmann::json &json)
{
    expectObject(json);
    return {required<QString>(json, "threadId"),     required<QString>(json, "segmentId"),
            required<QString>(json, "revision"),     required<QString>(json, "keyId"),
            optional<QString>(json, "previousHash"), required<QString>(json, "sha256"),
            required<QString>(json, "fileId"),       optional<QString>(json, "createdTime")};
}

NativeAssistantSegmentListing NativeAssistantSegmentListing::fromJson(const nlohmann::json &json)
{
    expectObject(json);
    return {required<QString>(json, "status"),
            required<QList<NativeAssistantSegmentObject>>(json, "segments"),
            required<QString>(json, "viewRevision"), required<QString>(json, "grantRevision")};
}

// Reads the same six keys as the key wrap receipt but yields a type of its own, so the compiler
// keeps the two kinds of receipt apart.
NativeAssistantSegmentReceipt NativeAssistantSegmentReceipt::fromJson(const nlohmann::json &json)
{
    expectObject(json);
    return {required<QString>(json, "status"),       required<QString>(json, "fileId"),
            required<QString>(json, "sha256"),       required<bool>(json, "duplicate"),
            required<QString>(json, "viewRevision"), required<QString>(json, "grantRevision")};
}

} // namespace TarselMacCore
