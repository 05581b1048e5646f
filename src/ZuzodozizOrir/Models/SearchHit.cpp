/*
 * Reads and writes search replies and the hits in them. A hit borrows role and kind from Message
 * but not its repair mark, so a fallback to bot or unknown leaves no trace in the hit. The row
 * identity is derived from two of the fields and therefore not written.
 */
#include "ZuzodozizOrir/Models/SearchHit.h"

#include "ZuzodozizOrir/Json/JsonReaders.h"
#include "ZuzodozizOrir/Json/JsonWriters.h"

namespace ZuzodozizOrir {

SearchHit SearchHit::fromJson(const nlohmann::json &value)
{
    Json::expectObject(value);
    SearchHit hit;
    hit.threadId = Json::required<QString>(value, "threadId");
    hit.messageId = Json::required<QString>(value, "messageId");
    hit.at = Json::required<double>(value, "at");
    // Goes through Message's bare readers instead of the strict enum reading: a missing key still
    // refuses the hit, but a role such as "assistant" becomes bot.
    hit.role = Json::requiredWith(value, "role", &Message::roleFromJson);
    hit.kind = Json::requiredWith(value, "kind", &Message::kindFromJson);
    hit.snippet = Json::required<QString>(value, "snippet");
    // Neither number is compared with the snippet's length here, so code that cuts the snippet
    // needs its own bounds check.
    hit.matchStart = Json::required<qint64>(value, "matchStart");
    hit.matchLength = Json::required<qint64>(value, "matchLength");
    // The two ids are read independently; a hit with both or with neither is accepted.
    hit.botId = Json::optional<QString>(value, "botId");
    hit.groupId = Json::optional<QString>(value, "groupId");
    hit.name = Json::required<QString>(value, "name");
    hit.task = Json::optional<QString>(value, "task");
    hit.onActivePath = Json::required<bool>(value, "onActivePath");
    return hit;
}

nlohmann::json SearchHit::toJson() const
{
    nlohmann::json object = nlohmann::json::object();
    Json::put(object, "threadId", threadId);
    Json::put(object, "messageId", messageId);
    Json::put(object, "at", at);
    // Writes the value after fallback, so a hit that came with "assistant" goes out as "bot".
    Json::put(object, "role", role);
    Json::put(object, "kind", kind);
    Json::put(object, "snippet", snippet);
    Json::put(object, "matchStart", matchStart);
    Json::put(object, "matchLength", matchLength);
    Json::putIfPresent(object, "botId", botId);
    Json::putIfPresent(object, "groupId", groupId);
    Json::put(object, "name", name);
    Json::putIfPresent(object, "task", task);
    Json::put(object, "onActivePath", onActivePath);
    return object;
}

SearchResponse SearchResponse::fromJson(const nlohmann::json &value)
{
    Json::expectObject(value);
    // An empty list is a valid reply without matches; a missing "hits" key refuses it.
    return SearchResponse{Json::required<QList<SearchHit>>(value, "hits")};
}

nlohmann::json SearchResponse::toJson() const
{
    nlohmann::json object = nlohmann::json::object();
    Json::put(object, "hits", hits);
    return object;
}

} // namespace ZuzodozizOrir
