#include "ZuzodozizOrir/Models/CompanionReceipt.h"

#include "ZuzodozizOrir/Json/JsonReaders.h"

namespace ZuzodozizOrir {

CompanionReceipt::Backup CompanionReceipt::Backup::fromJson(const nlohmann::json &value)
{
    Json::expectObject(value);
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

} // namespace ZuzodozizOrir
