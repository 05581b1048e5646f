#include "ZuzodozizOrir/Accounts/AccountRoster.h"

#include "ZuzodozizOrir/Json/JsonReaders.h"

namespace ZuzodozizOrir {

AccountRoster AccountRoster::fromJson(const nlohmann::json &value)
{
    Json::expectObject(value);
    // Unlike a lossy list, a missing or null "bots" refuses the reply: only the elements may be dropped.
    const nlohmann::json &bots = Json::requiredWith(
        value, "bots", [](const nlohmann::json &list) -> const auto & { return Json::expectArray(list); });
    AccountRoster roster;
    for (const nlohmann::json &element : bots) {
        try {
            roster.bots.append(AccountBot::fromJson(element));
        } catch (const DecodingError &) {
            // A record this build cannot read is not one of the index's records for us.
        }
    }
    return roster;
}

} // namespace ZuzodozizOrir
