/*
 * Decodes the companion's receipt, writes it back and turns its destination text into an enum
 * value. A receipt of {} decodes to one with no members set, yet a present key of the wrong type
 * still throws. The destination text is stored raw and interpreted only in destination(), so an
 * unfamiliar word survives decoding and writing back.
 */
#include "ZuzodozizOrir/Models/CompanionReceipt.h"

#include "ZuzodozizOrir/Json/JsonReaders.h"
#include "ZuzodozizOrir/Json/JsonWriters.h"

#include <nlohmann/json.hpp>

namespace ZuzodozizOrir {

CompanionReceipt::Backup CompanionReceipt::Backup::fromJson(const nlohmann::json &value)
{
    Json::expectObject(value);
    // Filled by position in declaration order. The first three members share one type, so swapping
    // two of these reads would compile and silently exchange their times.
    return {Json::optional<double>(value, "lastAttemptAt"), Json::optional<double>(value, "lastSuccessAt"),
            Json::optional<double>(value, "lastVerifiedAt"), Json::optional<QString>(value, "lastOutcome")};
}

CompanionReceipt::ConversationSync CompanionReceipt::ConversationSync::fromJson(const nlohmann::json &value)
{
    Json::expectObject(value);
    return {Json::optional<double>(value, "lastPushAt"), Json::optional<double>(value, "lastPullAt"),
            Json::optional<QString>(value, "lastOutcome")};
}

CompanionReceipt CompanionReceipt::fromJson(const nlohmann::json &value)
{
    Json::expectObject(value);
    return {Json::optional<int>(value, "version"), Json::optional<QString>(value, "storageDestination"),
            Json::optional<Backup>(value, "backup"),
            Json::optional<ConversationSync>(value, "conversationSync")};
}

nlohmann::json CompanionReceipt::Backup::toJson() const
{
    nlohmann::json object = nlohmann::json::object();
    Json::putIfPresent(object, "lastAttemptAt", lastAttemptAt);
    Json::putIfPresent(object, "lastSuccessAt", lastSuccessAt);
    Json::putIfPresent(object, "lastVerifiedAt", lastVerifiedAt);
    Json::putIfPresent(object, "lastOutcome", lastOutcome);
    return object;
}

nlohmann::json CompanionReceipt::ConversationSync::toJson() const
{
    nlohmann::json object = nlohmann::json::object();
    Json::putIfPresent(object, "lastPushAt", lastPushAt);
    Json::putIfPresent(object, "lastPullAt", lastPullAt);
    Json::putIfPresent(object, "lastOutcome", lastOutcome);
    return object;
}

nlohmann::json CompanionReceipt::toJson() const
{
    nlohmann::json object = nlohmann::json::object();
    Json::putIfPresent(object, "version", version);
    Json::putIfPresent(object, "storageDestination", storageDestination);
    if (backup)
        object["backup"] = backup->toJson();
    // A part that is present but empty is written as {}, not dropped, because
    // LocalFirstStatus::conversationSyncReported() looks at whether the part exists, not at its
    // contents.
    if (conversationSync)
        object["conversationSync"] = conversationSync->toJson();
    return object;
}

// The word "unknown" and a word not recognised give different results: the enumerator unknown for
// the first, nullopt for the second. LocalFirstStatus::storageDestination() turns to the
// capability only on nullopt, so a receipt that says "unknown" overrides the capability.
std::optional<StorageDestination> CompanionReceipt::destination() const
{
    if (!storageDestination)
        return std::nullopt;
    const QString &word = *storageDestination;
    // The comparison is case-sensitive: "Computer" matches none of these branches and ends in
    // nullopt.
    if (word == u"computer")
        return StorageDestination::computerOnly;
    if (word == u"google-drive-computer")
        return StorageDestination::googleDriveComputer;
    if (word == u"google-drive-account")
        return StorageDestination::googleDriveAccount;
    if (word == u"unavailable")
        return StorageDestination::unavailable;
    if (word == u"unknown")
        return StorageDestination::unknown;
    return std::nullopt;
}

} // namespace ZuzodozizOrir
