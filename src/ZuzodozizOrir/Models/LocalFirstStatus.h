#pragma once

#include "ZuzodozizOrir/Models/CompanionReceipt.h"
#include "ZuzodozizOrir/Models/LocalSnapshotStatus.h"
#include "ZuzodozizOrir/Models/WorkspaceBackupCapability.h"

#include <QDateTime>

#include <optional>

namespace ZuzodozizOrir {

// Where the computer keeps the workspace and whether it is backed up, read in one go: the capability, the
// snapshot status when backup is available (`snapshotStatusUnavailable` when it was wanted but could not be
// read), the companion's receipt when it could be read, and when all this was read.
struct LocalFirstStatus {
    WorkspaceBackupCapability capability;
    std::optional<LocalSnapshotStatus> snapshot;
    bool snapshotStatusUnavailable = false;
    std::optional<CompanionReceipt> receipt;
    QDateTime fetchedAt;

    bool operator==(const LocalFirstStatus &) const = default;
};

} // namespace ZuzodozizOrir
