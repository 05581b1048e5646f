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

    // Equal only when fetched at the same moment too.
    bool operator==(const LocalFirstStatus &) const = default;

    // Below, a time counts only when it is finite and after 1970; the stored fields keep what arrived.

    // The receipt's word when it names a destination, else the capability's rule.
    StorageDestination storageDestination() const;
    // Each from the receipt's backup when it has a usable one, else from the snapshot status, so one status
    // may show a verified time from the receipt and an attempt time from the snapshot.
    std::optional<double> lastVerifiedSnapshotAt() const;
    std::optional<double> lastSuccessfulSnapshotAt() const;
    std::optional<double> lastAttemptAt() const;
    // From the receipt alone: reported whenever it carries a sync part, even an empty one.
    bool conversationSyncReported() const;
    std::optional<double> lastConversationPushAt() const;
    std::optional<double> lastConversationPullAt() const;
    std::optional<QString> conversationSyncOutcome() const;
};

} // namespace ZuzodozizOrir
