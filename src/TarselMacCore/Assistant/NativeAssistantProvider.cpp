/*
 * Builds provider and model records from JSON, checking that the value is an object before reading
 * its required keys.
 */
#include "TarselMacCore/Assistant/NativeAssistantProvider.h"

#include "ZuzodozizOrir/Json/JsonReaders.h"

namespace TarselMacCore {

using namespace ZuzodozizOrir::Json;

NativeAssistantProviderModel NativeAssistantProviderModel::fromJson(const nlohmann::json &json)
{
    expectObject(json);
    return {required<QString>(json, "id"), required<QString>(json, "label")};
}

NativeAssistantProvider NativeAssistantProvider::fromJson(const nlohmann::json &json)
{
    expectObject(json);
    // Values are matched to fields by position, so they must follow the declaration order; two
    // swapped strings would still compile.
    return {required<QString>(json, "instanceID"), required<QString>(json, "driverKind"),
            required<QString>(json, "displayName"), required<QString>(json, "defaultModel"),
            required<QList<NativeAssistantProviderModel>>(json, "models")};
}

} // namespace TarselMacCore
