/*
 * Reads the storage gate from a JSON object, filling its two flags by position in the order of the
 * struct.
 */
#include "TarselMacCore/Drive/StorageGate.h"

#include "ZuzodozizOrir/Json/JsonReaders.h"

namespace TarselMacCore {

StorageGate StorageGate::fromJson(const nlohmann::json &json)
{
    ZuzodozizOrir::Json::expectObject(json);
    return StorageGate{ZuzodozizOrir::Json::required<bool>(json, "required"),
                       ZuzodozizOrir::Json::required<bool>(json, "satisfied")};
}

} // namespace TarselMacCore
