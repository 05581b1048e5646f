/*
 * Reads, writes and hashes one run event; the two optional fields keep absent apart from present
 * in all three.
 */
#include "ZuzodozizOrir/Frames/RuntimeEvent.h"

#include "ZuzodozizOrir/Json/JsonReaders.h"
#include "ZuzodozizOrir/Json/JsonWriters.h"

#include <QHashFunctions>

namespace ZuzodozizOrir {

RuntimeEvent RuntimeEvent::fromJson(const nlohmann::json &json)
{
    Json::expectObject(json);
    RuntimeEvent event;
    event.type = Json::required<QString>(json, "type");
    event.threadId = Json::required<QString>(json, "threadId");
    event.delta = Json::optional<QString>(json, "delta");
    event.streamKind = Json::optional<QString>(json, "streamKind");
    return event;
}

nlohmann::json RuntimeEvent::toJson() const
{
    nlohmann::json object = nlohmann::json::object();
    Json::put(object, "type", type);
    Json::put(object, "threadId", threadId);
    Json::putIfPresent(object, "delta", delta);
    Json::putIfPresent(object, "streamKind", streamKind);
    return object;
}

// The presence flags go in beside the values because value_or gives an absent delta the same text
// as an empty one, while operator== holds the two unequal. Without the flags such events would
// share a hash.
size_t qHash(const RuntimeEvent &event, size_t seed)
{
    return qHashMulti(seed, event.type, event.threadId, event.delta.has_value(),
                      event.delta.value_or(QString()), event.streamKind.has_value(),
                      event.streamKind.value_or(QString()));
}

} // namespace ZuzodozizOrir
