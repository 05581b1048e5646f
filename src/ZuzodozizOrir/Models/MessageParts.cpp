/*
 * Reads and writes the small records nested in a message: its sender, reactions, room link and
 * tool line. Message::fromJson decides what a refusal here costs: a refused Sender is dropped and
 * marks the message, while a refused Reaction, CommChip or ToolActivity refuses the message
 * itself.
 */
#include "ZuzodozizOrir/Models/MessageParts.h"

#include "ZuzodozizOrir/Json/JsonReaders.h"
#include "ZuzodozizOrir/Json/JsonWriters.h"

namespace ZuzodozizOrir {

Sender Sender::fromJson(const nlohmann::json &value)
{
    Json::expectObject(value);
    // The values fill the struct by position, not by name. Every field is a QString, so reordering
    // the members in the header without changing this list would still compile and swap name and
    // color silently.
    return Sender{Json::required<QString>(value, "botId"), Json::required<QString>(value, "name"),
                  Json::required<QString>(value, "color")};
}

nlohmann::json Sender::toJson() const
{
    nlohmann::json object = nlohmann::json::object();
    Json::put(object, "botId", botId);
    Json::put(object, "name", name);
    Json::put(object, "color", color);
    return object;
}

Reaction Reaction::fromJson(const nlohmann::json &value)
{
    Json::expectObject(value);
    // Positional as in Sender: emoji first, then by.
    return Reaction{Json::required<QString>(value, "emoji"), Json::required<QString>(value, "by")};
}

nlohmann::json Reaction::toJson() const
{
    nlohmann::json object = nlohmann::json::object();
    Json::put(object, "emoji", emoji);
    Json::put(object, "by", by);
    return object;
}

CommChip CommChip::fromJson(const nlohmann::json &value)
{
    Json::expectObject(value);
    // Four texts in declaration order; the id and name of the other teammate would trade places
    // unnoticed if the order differed.
    return CommChip{Json::required<QString>(value, "groupId"), Json::required<QString>(value, "withBotId"),
                    Json::required<QString>(value, "withName"), Json::required<QString>(value, "withColor")};
}

nlohmann::json CommChip::toJson() const
{
    nlohmann::json object = nlohmann::json::object();
    Json::put(object, "groupId", groupId);
    Json::put(object, "withBotId", withBotId);
    Json::put(object, "withName", withName);
    Json::put(object, "withColor", withColor);
    return object;
}

ToolActivity ToolActivity::fromJson(const nlohmann::json &value)
{
    Json::expectObject(value);
    // Filled by name because only `name` is required; the other three stay empty when their keys
    // are absent.
    ToolActivity activity;
    activity.name = Json::required<QString>(value, "name");
    activity.ok = Json::optional<bool>(value, "ok");
    activity.spoken = Json::optional<QString>(value, "spoken");
    activity.setup = Json::optional<bool>(value, "setup");
    return activity;
}

nlohmann::json ToolActivity::toJson() const
{
    nlohmann::json object = nlohmann::json::object();
    Json::put(object, "name", name);
    // An absent `ok` leaves its key out rather than writing false, so "no result given" and
    // "failed" stay distinct after a round trip.
    Json::putIfPresent(object, "ok", ok);
    Json::putIfPresent(object, "spoken", spoken);
    Json::putIfPresent(object, "setup", setup);
    return object;
}

} // namespace ZuzodozizOrir
