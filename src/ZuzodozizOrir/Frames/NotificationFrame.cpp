/*
 * Converts a notification to and from a JSON object with the same keys on both sides, so a field
 * added to one function has to be added to the other.
 */
#include "ZuzodozizOrir/Frames/NotificationFrame.h"

#include "ZuzodozizOrir/Json/JsonReaders.h"
#include "ZuzodozizOrir/Json/JsonWriters.h"

#include <QHashFunctions>

namespace ZuzodozizOrir {

NotificationFrame NotificationFrame::fromJson(const nlohmann::json &json)
{
    Json::expectObject(json);
    NotificationFrame notification;
    // The reads run in this order and the first one that throws ends the decode, so a caller gets
    // a complete notification or an error.
    notification.kind = Json::required<QString>(json, "kind");
    notification.botId = Json::required<QString>(json, "botId");
    notification.botName = Json::required<QString>(json, "botName");
    notification.threadId = Json::required<QString>(json, "threadId");
    notification.title = Json::required<QString>(json, "title");
    notification.body = Json::required<QString>(json, "body");
    return notification;
}

nlohmann::json NotificationFrame::toJson() const
{
    nlohmann::json object = nlohmann::json::object();
    Json::put(object, "kind", kind);
    Json::put(object, "botId", botId);
    Json::put(object, "botName", botName);
    Json::put(object, "threadId", threadId);
    Json::put(object, "title", title);
    Json::put(object, "body", body);
    return object;
}

} // namespace ZuzodozizOrir
