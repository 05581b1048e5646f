#pragma once

#include <nlohmann/json.hpp>

#include <QString>

#include <optional>

namespace TarselMacCore {

// Whether the server can back the workspace up through Google, and which Drives are configured.
struct WorkspaceGoogleStatus {
    struct InstallationDrive {
        bool configured = false;
        bool operationsAvailable = false;
        bool operator==(const InstallationDrive &) const = default;
    };
    struct AccountDrive {
        bool available = false;
        bool connected = false;
        bool operator==(const AccountDrive &) const = default;
    };

    qint64 capabilityVersion = 0;
    bool workspaceBackupAvailable = false;
    std::optional<QString> unavailableReason; // the server's wording
    bool drive = false;
    InstallationDrive installationDrive;
    AccountDrive accountDrive;

    bool operator==(const WorkspaceGoogleStatus &) const = default;
    static WorkspaceGoogleStatus fromJson(const nlohmann::json &json);
};

} // namespace TarselMacCore
