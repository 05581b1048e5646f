/*
 * Builds the roster from two leniently read lists, teammates under "bots" and rooms under
 * "groups".
 */
#include "ZuzodozizOrir/Models/Fleet.h"

#include "ZuzodozizOrir/Json/JsonReaders.h"

namespace ZuzodozizOrir {

Fleet Fleet::fromJson(const nlohmann::json &value)
{
    Json::expectObject(value);
    return Fleet{Json::lossyList<Bot>(value, "bots"), Json::lossyList<Room>(value, "groups")};
}

} // namespace ZuzodozizOrir
