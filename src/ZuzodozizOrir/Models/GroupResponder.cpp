/*
 * Converts a room's first-responder setting to and from JSON, with kind required and botId
 * optional.
 */
#include "ZuzodozizOrir/Models/GroupResponder.h"

#include "ZuzodozizOrir/Json/JsonReaders.h"
#include "ZuzodozizOrir/Json/JsonWriters.h"

namespace ZuzodozizOrir {

GroupResponder GroupResponder::fromJson(const nlohmann::json &value)
{
    Json::expectObject(value);
    // The two keys are not checked against each other: kind "bot" without a botId decodes and
    // leaves botId empty.
    return GroupResponder{Json::required<QString>(value, "kind"), Json::optional<QString>(value, "botId")};
}

nlohmann::json GroupResponder::toJson() const
{
    nlohmann::json object = nlohmann::json::object();
    Json::put(object, "kind", kind);
    Json::putIfPresent(object, "botId", botId);
    return object;
}

} // namespace ZuzodozizOrir
