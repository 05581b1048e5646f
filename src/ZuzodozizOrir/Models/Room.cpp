/*
 * Reads and writes a room with its members, default responder and, when sent, its messages. The
 * first eight keys are required and the last four optional, and nothing here sets a repair mark of
 * its own: the nested readers decide what can be repaired.
 */
#include "ZuzodozizOrir/Models/Room.h"

#include "ZuzodozizOrir/Json/JsonReaders.h"
#include "ZuzodozizOrir/Json/JsonWriters.h"

namespace ZuzodozizOrir {

Room Room::fromJson(const nlohmann::json &value)
{
    Json::expectObject(value);
    Room room;
    room.id = Json::required<QString>(value, "id");
    room.threadId = Json::required<QString>(value, "threadId");
    room.name = Json::required<QString>(value, "name");
    // Ids are not checked for duplicates, nor compared with `busyBotId` or the responder.
    room.memberIds = Json::required<QList<QString>>(value, "memberIds");
    room.defaultResponder = Json::required<GroupResponder>(value, "defaultResponder");
    room.bulletin = Json::required<QString>(value, "bulletin");
    room.unread = Json::required<bool>(value, "unread");
    room.createdAt = Json::required<double>(value, "createdAt");
    room.dm = Json::optional<bool>(value, "dm");
    room.busyBotId = Json::optional<QString>(value, "busyBotId");
    // Each entry follows Message's rules: an unfamiliar kind stays in the list as a marked
    // message, while an entry lacking "at" is refused.
    room.messages = Json::optional<QList<Message>>(value, "messages");
    room.hasMore = Json::optional<bool>(value, "hasMore");
    return room;
}

nlohmann::json Room::toJson() const
{
    nlohmann::json object = nlohmann::json::object();
    Json::put(object, "id", id);
    Json::put(object, "threadId", threadId);
    Json::put(object, "name", name);
    Json::put(object, "memberIds", memberIds);
    Json::put(object, "defaultResponder", defaultResponder);
    Json::put(object, "bulletin", bulletin);
    Json::put(object, "unread", unread);
    Json::put(object, "createdAt", createdAt);
    Json::putIfPresent(object, "dm", dm);
    Json::putIfPresent(object, "busyBotId", busyBotId);
    // An empty list is present and gets written, whereas an absent one leaves the key out, so "no
    // messages" and "messages not sent" remain different.
    Json::putIfPresent(object, "messages", messages);
    Json::putIfPresent(object, "hasMore", hasMore);
    return object;
}

} // namespace ZuzodozizOrir
