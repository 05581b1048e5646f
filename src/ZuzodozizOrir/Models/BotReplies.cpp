/*
 * Two reply types share one wire shape, an object with the teammate under "bot", so both go
 * through the same two helpers and differ only as C++ types.
 */
#include "ZuzodozizOrir/Models/BotReplies.h"

#include "ZuzodozizOrir/Json/JsonReaders.h"
#include "ZuzodozizOrir/Json/JsonWriters.h"

namespace ZuzodozizOrir {

namespace {

Bot readBot(const nlohmann::json &value)
{
    Json::expectObject(value);
    // A teammate that does not decode fails the whole reply.
    return Json::required<Bot>(value, "bot");
}

nlohmann::json writeBot(const Bot &bot)
{
    nlohmann::json object = nlohmann::json::object();
    Json::put(object, "bot", bot);
    return object;
}

} // namespace

CreatedBot CreatedBot::fromJson(const nlohmann::json &value)
{
    return CreatedBot{readBot(value)};
}

nlohmann::json CreatedBot::toJson() const
{
    return writeBot(bot);
}

BotResponse BotResponse::fromJson(const nlohmann::json &value)
{
    return BotResponse{readBot(value)};
}

nlohmann::json BotResponse::toJson() const
{
    return writeBot(bot);
}

} // namespace ZuzodozizOrir
