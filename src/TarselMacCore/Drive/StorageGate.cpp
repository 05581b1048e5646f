#include "TarselMacCore/Drive/StorageGate.h"

#include "ZuzodozizOrir/Json/JsonReaders.h"

namespace TarselMacCore {

StorageGate StorageGate::fromJson(const nlohmann::json &json)
{
    using namespace ZuzodozizOrir::Json;
    expectObject(json);
    return StorageGate{required<bool>(json, "required"), required<bool>(json, "satisfied")};
}

} // namespace TarselMacCore
