/*
 * Unwraps and rewraps two one-key server replies, leaving the content of the message to Message's
 * own rules.
 */
#include "ZuzodozizOrir/Models/MessageReplies.h"

#include "ZuzodozizOrir/Json/JsonReaders.h"
#include "ZuzodozizOrir/Json/JsonWriters.h"

namespace ZuzodozizOrir {

MessageResponse MessageResponse::fromJson(const nlohmann::json &value)
{
    Json::expectObject(value);
    // A message with an unfamiliar role still passes, repaired and marked; one without an id
    // refuses the whole reply.
    return MessageResponse{Json::required<Message>(value, "message")};
}

nlohmann::json MessageResponse::toJson() const
{
    nlohmann::json object = nlohmann::json::object();
    Json::put(object, "message", message);
    return object;
}

ActiveBranchResponse ActiveBranchResponse::fromJson(const nlohmann::json &value)
{
    Json::expectObject(value);
    // The leaf id is taken as sent, with no check that such a message is known.
    return ActiveBranchResponse{Json::required<QString>(value, "activeLeafId")};
}

nlohmann::json ActiveBranchResponse::toJson() const
{
    nlohmann::json object = nlohmann::json::object();
    Json::put(object, "activeLeafId", activeLeafId);
    return object;
}

} // namespace ZuzodozizOrir
