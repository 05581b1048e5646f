/*
 * Converts the status to and from JSON under the same two keys, so `fromJson` can read what
 * `toJson` writes; a value that is no object is refused before either key is read.
 */
#include "ZuzodozizOrir/Accounts/BotFilesStatus.h"

#include "ZuzodozizOrir/Json/JsonReaders.h"
#include "ZuzodozizOrir/Json/JsonWriters.h"

namespace ZuzodozizOrir {

BotFilesStatus BotFilesStatus::fromJson(const nlohmann::json &value)
{
    Json::expectObject(value);
    return BotFilesStatus{Json::required<bool>(value, "active"),
                          Json::required<QList<QString>>(value, "conflicts")};
}

nlohmann::json BotFilesStatus::toJson() const
{
    nlohmann::json object = nlohmann::json::object();
    Json::put(object, "active", active);
    Json::put(object, "conflicts", conflicts);
    return object;
}

} // namespace ZuzodozizOrir
