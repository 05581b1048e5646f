#pragma once

#include "ZuzodozizOrir/Models/StorageDestination.h"

#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace ZuzodozizOrir {

// What backup destinations the computer's workspace offers (GET /api/workspace/google/status). Every key
// is optional; a present key of the wrong type fails the record.
struct WorkspaceBackupCapability {
    struct DriveAvailability {
        std::optional<bool> configured;
        std::optional<bool> operationsAvailable;
        bool operator==(const DriveAvailability &) const = default;
        static DriveAvailability fromJson(const nlohmann::json &value);
        nlohmann::json toJson() const;
    };
    struct AccountDriveAvailability {
        std::optional<bool> available;
        std::optional<bool> connected;
        bool operator==(const AccountDriveAvailability &) const = default;
        static AccountDriveAvailability fromJson(const nlohmann::json &value);
        nlohmann::json toJson() const;
    };

    std::optional<int> capabilityVersion;
    std::optional<bool> workspaceBackupAvailable;
    std::optional<bool> drive;
    std::optional<DriveAvailability> installationDrive;
    std::optional<AccountDriveAvailability> accountDrive;

    bool operator==(const WorkspaceBackupCapability &) const = default;
    static WorkspaceBackupCapability fromJson(const nlohmann::json &value);
    // Present keys only.
    nlohmann::json toJson() const;

    // A connected account Drive, then a Drive through this computer, then the availability flag: a Drive
    // wins over a computer that says backups are unavailable.
    StorageDestination storageDestination() const;
};

} // namespace ZuzodozizOrir
