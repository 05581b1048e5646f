/*
 * Reads and writes an instance's model list together with its default. ModelCatalog relies on
 * ModelOption for each entry, so an option without a label refuses the whole catalog.
 */
#include "ZuzodozizOrir/Models/ModelCatalog.h"

#include "ZuzodozizOrir/Json/JsonReaders.h"
#include "ZuzodozizOrir/Json/JsonWriters.h"

namespace ZuzodozizOrir {

ModelOption ModelOption::fromJson(const nlohmann::json &value)
{
    Json::expectObject(value);
    return ModelOption{Json::required<QString>(value, "id"), Json::required<QString>(value, "label")};
}

nlohmann::json ModelOption::toJson() const
{
    nlohmann::json object = nlohmann::json::object();
    Json::put(object, "id", id);
    Json::put(object, "label", label);
    return object;
}

ModelCatalog ModelCatalog::fromJson(const nlohmann::json &value)
{
    Json::expectObject(value);
    // `default` is a C++ keyword, so the member bears another name than the key; toJson has to use
    // the same key.
    return ModelCatalog{Json::required<QString>(value, "default"),
                        Json::required<QList<ModelOption>>(value, "options")};
}

nlohmann::json ModelCatalog::toJson() const
{
    nlohmann::json object = nlohmann::json::object();
    Json::put(object, "default", defaultModel);
    Json::put(object, "options", options);
    return object;
}

} // namespace ZuzodozizOrir
