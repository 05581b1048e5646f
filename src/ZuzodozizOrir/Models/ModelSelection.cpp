/*
 * Reads and writes the pair of instance and model, both required.
 */
#include "ZuzodozizOrir/Models/ModelSelection.h"

#include "ZuzodozizOrir/Json/JsonReaders.h"
#include "ZuzodozizOrir/Json/JsonWriters.h"

namespace ZuzodozizOrir {

ModelSelection ModelSelection::fromJson(const nlohmann::json &value)
{
    Json::expectObject(value);
    // Positional: instance before model, both QString, so a swap would compile. Whether the
    // instance offers that model is not checked.
    return ModelSelection{Json::required<QString>(value, "instanceId"),
                          Json::required<QString>(value, "model")};
}

nlohmann::json ModelSelection::toJson() const
{
    nlohmann::json object = nlohmann::json::object();
    Json::put(object, "instanceId", instanceId);
    Json::put(object, "model", model);
    return object;
}

} // namespace ZuzodozizOrir
