/*
 * Turns the server's JSON about the Drive connection into records, first insisting on an object
 * and then reading each key by its exact name.
 */
#include "TarselMacCore/Drive/NativeVisibleDrive.h"

#include "ZuzodozizOrir/Json/JsonReaders.h"

namespace TarselMacCore {

using namespace ZuzodozizOrir::Json;

NativeVisibleDriveStatus NativeVisibleDriveStatus::fromJson(const nlohmann::json &json)
{
    expectObject(json);
    // The braces fill the fields by position, so swapping the two flags here would still compile.
    return {required<bool>(json, "available"), required<bool>(json, "connected"),
            required<QString>(json, "scope")};
}

NativeVisibleDriveConsent NativeVisibleDriveConsent::fromJson(const nlohmann::json &json)
{
    expectObject(json);
    return {required<QString>(json, "authorizationUrl"), required<QString>(json, "state")};
}

NativeVisibleDriveHandoff NativeVisibleDriveHandoff::fromJson(const nlohmann::json &json)
{
    expectObject(json);
    return {required<bool>(json, "completed"), required<bool>(json, "connected"),
            required<QString>(json, "result")};
}

} // namespace TarselMacCore
