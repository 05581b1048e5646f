/*
 * Turns one JSON object from the server into an AccountSession.
 */
#include "TarselMacCore/Accounts/AccountSession.h"

#include "ZuzodozizOrir/Json/JsonReaders.h"

namespace TarselMacCore {

AccountSession AccountSession::fromJson(const nlohmann::json &json)
{
    using namespace ZuzodozizOrir::Json;
    expectObject(json);
    // The values fill the members by position, so swapping two of the QString reads would still
    // compile and misplace them.
    return AccountSession{required<QString>(json, "id"), required<QString>(json, "createdAt"),
                          required<QString>(json, "updatedAt"), optional<QString>(json, "userAgent"),
                          required<bool>(json, "current")};
}

} // namespace TarselMacCore
