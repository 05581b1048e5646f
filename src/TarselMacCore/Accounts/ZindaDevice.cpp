/*
 * Builds a device from one JSON object and lets the readers' exceptions through, so a caller gets
 * a complete device or none.
 */
#include "TarselMacCore/Accounts/ZindaDevice.h"

#include "ZuzodozizOrir/Json/JsonReaders.h"

namespace TarselMacCore {

ZindaDevice ZindaDevice::fromJson(const nlohmann::json &json)
{
    using namespace ZuzodozizOrir::Json;
    expectObject(json);
    ZindaDevice device;
    device.id = required<QUuid>(json, "id");
    device.name = required<QString>(json, "name");
    device.hostKind = required<QString>(json, "hostKind");
    device.hostId = required<QString>(json, "hostId");
    device.publicKeyFingerprint = required<QString>(json, "publicKeyFingerprint");
    device.capabilities = required<QList<QString>>(json, "capabilities");
    device.createdAt = required<double>(json, "createdAt");
    device.lastSeenAt = required<double>(json, "lastSeenAt");
    // Kept optional instead of defaulting to 0, because 0 is itself a time and would make the
    // device look revoked in 1970.
    device.revokedAt = optional<double>(json, "revokedAt");
    return device;
}

} // namespace TarselMacCore
