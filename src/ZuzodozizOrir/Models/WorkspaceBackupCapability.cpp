#include "ZuzodozizOrir/Models/WorkspaceBackupCapability.h"

#include "ZuzodozizOrir/Json/JsonReaders.h"

namespace ZuzodozizOrir {

WorkspaceBackupCapability::DriveAvailability
WorkspaceBackupCapability::DriveAvailability::fromJson(const nlohmann::json &value)
{
    Json::expectObject(value);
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
    return {Json::optional<int>(value, "capabilityVersion"),
            Json::optional<bool>(value, "workspaceBackupAvailable"), Json::optional<bool>(value, "drive"),
            Json::optional<DriveAvailability>(value, "installationDrive"),
            Json::optional<AccountDriveAvailability>(value, "accountDrive")};
}

} // namespace ZuzodozizOrir
