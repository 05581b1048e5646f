/*
 * Reads and writes the list of engine instances, an object around an array under "instances".
 * Decoding nests: the list decodes each instance, which decodes its snapshot and its model
 * catalog, and an exception at any depth ends the whole call.
 */
#include "ZuzodozizOrir/Models/Instance.h"

#include "ZuzodozizOrir/Json/JsonReaders.h"
#include "ZuzodozizOrir/Json/JsonWriters.h"

namespace ZuzodozizOrir {

Instance Instance::fromJson(const nlohmann::json &value)
{
    Json::expectObject(value);
    Instance instance;
    instance.instanceId = Json::required<QString>(value, "instanceId");
    instance.driverKind = Json::required<QString>(value, "driverKind");
    // The only key of an instance that may be missing, so code that shows a name has to cope with
    // none.
    instance.displayName = Json::optional<QString>(value, "displayName");
    instance.snapshot = Json::required<ProviderSnapshot>(value, "snapshot");
    instance.models = Json::required<ModelCatalog>(value, "models");
    return instance;
}

nlohmann::json Instance::toJson() const
{
    nlohmann::json object = nlohmann::json::object();
    Json::put(object, "instanceId", instanceId);
    Json::put(object, "driverKind", driverKind);
    Json::putIfPresent(object, "displayName", displayName);
    Json::put(object, "snapshot", snapshot);
    Json::put(object, "models", models);
    return object;
}

InstanceList InstanceList::fromJson(const nlohmann::json &value)
{
    Json::expectObject(value);
    // An empty array gives an empty list, whereas a missing key throws.
    return InstanceList{Json::required<QList<Instance>>(value, "instances")};
}

nlohmann::json InstanceList::toJson() const
{
    nlohmann::json object = nlohmann::json::object();
    Json::put(object, "instances", instances);
    return object;
}

} // namespace ZuzodozizOrir
