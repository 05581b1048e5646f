/*
 * Turns board JSON into typed records, checking the object first and then reading each key with
 * its expected type.
 */
#include "TarselMacCore/Board/BoardRecords.h"

#include "TarselMacCore/Transport/RecordObject.h"

namespace TarselMacCore {

namespace Json = ZuzodozizOrir::Json;

NotchBoardTask NotchBoardTask::fromJson(const nlohmann::json &json)
{
    recordObject(json);
    // Fields are filled by position, so this order must match the struct. The neighbouring strings
    // would swap without a compile error.
    return {Json::required<QString>(json, "id"), Json::required<QString>(json, "botId"),
            Json::required<QString>(json, "title"), Json::required<QString>(json, "status"),
            Json::required<double>(json, "updatedAt")};
}

NotchNeed NotchNeed::fromJson(const nlohmann::json &json)
{
    recordObject(json);
    // Only "taskId" goes through the optional reader; NotchSummary later treats a need without it
    // as work of its own.
    return {Json::required<QString>(json, "id"), Json::required<QString>(json, "kind"),
            Json::required<QString>(json, "title"), Json::optional<QString>(json, "taskId"),
            Json::required<double>(json, "at")};
}

} // namespace TarselMacCore
