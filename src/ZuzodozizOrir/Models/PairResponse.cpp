/*
 * Reads and writes the answer to a pairing request, with the device record nested inside. Every
 * field is required, so a device without a lastSeenAt refuses the whole answer, token included.
 */
#include "ZuzodozizOrir/Models/PairResponse.h"

#include "ZuzodozizOrir/Json/JsonReaders.h"
#include "ZuzodozizOrir/Json/JsonWriters.h"

namespace ZuzodozizOrir {

PairedDevice PairedDevice::fromJson(const nlohmann::json &value)
{
    Json::expectObject(value);
    // Filled by position: both times are doubles, so exchanging them would compile and go
    // unnoticed.
    return PairedDevice{Json::required<QString>(value, "id"), Json::required<QString>(value, "name"),
                        Json::required<double>(value, "createdAt"),
                        Json::required<double>(value, "lastSeenAt")};
}

nlohmann::json PairedDevice::toJson() const
{
    nlohmann::json object = nlohmann::json::object();
    Json::put(object, "id", id);
    Json::put(object, "name", name);
    Json::put(object, "createdAt", createdAt);
    Json::put(object, "lastSeenAt", lastSeenAt);
    return object;
}

PairResponse PairResponse::fromJson(const nlohmann::json &value)
{
    Json::expectObject(value);
    PairResponse response;
    response.token = Json::required<QString>(value, "token");
    response.device = Json::required<PairedDevice>(value, "device");
    response.serverName = Json::required<QString>(value, "serverName");
    return response;
}

nlohmann::json PairResponse::toJson() const
{
    nlohmann::json object = nlohmann::json::object();
    // The output carries the token in full, so the resulting object and any text made from it need
    // the same care as the token.
    Json::put(object, "token", token);
    Json::put(object, "device", device);
    Json::put(object, "serverName", serverName);
    return object;
}

} // namespace ZuzodozizOrir
