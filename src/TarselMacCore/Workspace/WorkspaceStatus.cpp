// Reading the two workspace backup status records.
#include "TarselMacCore/Workspace/WorkspaceGoogleStatus.h"
#include "TarselMacCore/Workspace/WorkspaceSnapshotStatus.h"

#include "ZuzodozizOrir/Json/JsonReaders.h"

namespace TarselMacCore {

using namespace ZuzodozizOrir::Json;

// Reads the record field by field into a local and returns it only when complete, so a throwing
// reader leaves no half-filled status with the caller. `unavailableReason` is the one field read
// as optional.
WorkspaceGoogleStatus WorkspaceGoogleStatus::fromJson(const nlohmann::json &json)
{
    expectObject(json);
    WorkspaceGoogleStatus status;
    status.capabilityVersion = required<qint64>(json, "capabilityVersion");
    status.workspaceBackupAvailable = required<bool>(json, "workspaceBackupAvailable");
    status.unavailableReason = optional<QString>(json, "unavailableReason");
    status.drive = required<bool>(json, "drive");
    status.installationDrive = requiredWith(json, "installationDrive", [](const nlohmann::json &value) {
        expectObject(value);
        // Filled by position: both members are bools, so swapping them here or in the struct would
        // still compile and exchange their meanings.
        return InstallationDrive{required<bool>(value, "configured"),
                                 required<bool>(value, "operationsAvailable")};
    });
    status.accountDrive = requiredWith(json, "accountDrive", [](const nlohmann::json &value) {
        expectObject(value);
        return AccountDrive{required<bool>(value, "available"), required<bool>(value, "connected")};
    });
    return status;
}

// Follows the nesting of the JSON, with one lambda for each inner object that checks its shape
// before reading its fields.
WorkspaceSnapshotStatus WorkspaceSnapshotStatus::fromJson(const nlohmann::json &json)
{
    expectObject(json);
    WorkspaceSnapshotStatus status;
    status.policy = requiredWith(json, "policy", [](const nlohmann::json &value) {
        expectObject(value);
        Policy policy;
        policy.nightlyEnabled = required<bool>(value, "nightlyEnabled");
        policy.retention = requiredWith(value, "retention", [](const nlohmann::json &r) {
            expectObject(r);
            // The order must match the declaration of `Retention`, as all four are the same type.
            // Recent 3, daily 7, weekly 4 and monthly 6 become {3, 7, 4, 6}.
            return Retention{required<qint64>(r, "recent"), required<qint64>(r, "daily"),
                             required<qint64>(r, "weekly"), required<qint64>(r, "monthly")};
        });
        return policy;
    });
    status.store = requiredWith(json, "store", [](const nlohmann::json &value) {
        expectObject(value);
        return Store{required<QString>(value, "status"), required<bool>(value, "hasPassphrase")};
    });
    status.driveConnected = required<bool>(json, "driveConnected");
    // The object as a whole may be missing, but one that is there must carry `verifiedAt`.
    status.health = optionalWith(json, "health", [](const nlohmann::json &value) {
        expectObject(value);
        return Health{required<double>(value, "verifiedAt")};
    });
    status.runs = requiredWith(json, "runs", [](const nlohmann::json &value) {
        expectObject(value);
        // The two times and the outcome stay empty when there is nothing to report, which keeps
        // "no run yet" apart from time 0; the failure count is always read.
        return Runs{optional<double>(value, "lastAttemptAt"), optional<double>(value, "lastSuccessAt"),
                    optional<QString>(value, "lastOutcome"), required<qint64>(value, "consecutiveFailures")};
    });
    status.nextNightlyAt = required<double>(json, "nextNightlyAt");
    return status;
}

} // namespace TarselMacCore
