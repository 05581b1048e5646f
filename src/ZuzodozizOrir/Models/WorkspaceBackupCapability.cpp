/*
 * Reads and writes the backup abilities a computer reports, and reduces them to one storage
 * destination. The two nested records have their own readers and writers, which the outer record
 * uses. Absent keys stay unset through reading and writing, and only storageDestination gives them
 * a meaning.
 */
#include "ZuzodozizOrir/Models/WorkspaceBackupCapability.h"

#include "ZuzodozizOrir/Json/JsonReaders.h"
#include "ZuzodozizOrir/Json/JsonWriters.h"

#include <nlohmann/json.hpp>

namespace ZuzodozizOrir {

WorkspaceBackupCapability::DriveAvailability
WorkspaceBackupCapability::DriveAvailability::fromJson(const nlohmann::json &value)
{
    Json::expectObject(value);
    // Positional: both members are optional flags, so swapping the two reads would compile and
    // exchange their meanings.
    return {Json::optional<bool>(value, "configured"), Json::optional<bool>(value, "operationsAvailable")};
}

WorkspaceBackupCapability::AccountDriveAvailability
WorkspaceBackupCapability::AccountDriveAvailability::fromJson(const nlohmann::json &value)
{
    Json::expectObject(value);
    return {Json::optional<bool>(value, "available"), Json::optional<bool>(value, "connected")};
}

WorkspaceBackupCapability WorkspaceBackupCapability::fromJson(const nlohmann::json &value)
{
    Json::expectObject(value);
    // These follow the declaration order of the fields; workspaceBackupAvailable and drive share a
    // type, so the compiler would not notice an exchange.
    return {Json::optional<int>(value, "capabilityVersion"),
            Json::optional<bool>(value, "workspaceBackupAvailable"), Json::optional<bool>(value, "drive"),
            Json::optional<DriveAvailability>(value, "installationDrive"),
            Json::optional<AccountDriveAvailability>(value, "accountDrive")};
}

nlohmann::json WorkspaceBackupCapability::DriveAvailability::toJson() const
{
    nlohmann::json object = nlohmann::json::object();
    Json::putIfPresent(object, "configured", configured);
    Json::putIfPresent(object, "operationsAvailable", operationsAvailable);
    return object;
}

nlohmann::json WorkspaceBackupCapability::AccountDriveAvailability::toJson() const
{
    nlohmann::json object = nlohmann::json::object();
    Json::putIfPresent(object, "available", available);
    Json::putIfPresent(object, "connected", connected);
    return object;
}

nlohmann::json WorkspaceBackupCapability::toJson() const
{
    nlohmann::json object = nlohmann::json::object();
    Json::putIfPresent(object, "capabilityVersion", capabilityVersion);
    Json::putIfPresent(object, "workspaceBackupAvailable", workspaceBackupAvailable);
    Json::putIfPresent(object, "drive", drive);
    // A record that is present but has no set flags is still written, as an empty object, which
    // differs from leaving the key out.
    if (installationDrive)
        object["installationDrive"] = installationDrive->toJson();
    if (accountDrive)
        object["accountDrive"] = accountDrive->toJson();
    return object;
}

StorageDestination WorkspaceBackupCapability::storageDestination() const
{
    // For the Drive checks an unset flag counts as false, so a Drive is chosen only on an explicit
    // true.
    const auto isTrue = [](const std::optional<bool> &flag) { return flag.value_or(false); };
    // Both flags are needed: an account Drive that is available but not connected falls through to
    // the next checks.
    if (accountDrive && isTrue(accountDrive->available) && isTrue(accountDrive->connected))
        return StorageDestination::googleDriveAccount;
    // Either source is enough. An installation Drive with configured true but operationsAvailable
    // unset does not count.
    if (isTrue(drive) || (installationDrive && isTrue(installationDrive->operationsAvailable)))
        return StorageDestination::googleDriveComputer;
    // Here unset and false differ: unset gives unknown, false gives unavailable.
    if (!workspaceBackupAvailable)
        return StorageDestination::unknown;
    return *workspaceBackupAvailable ? StorageDestination::computerOnly : StorageDestination::unavailable;
}

} // namespace ZuzodozizOrir
