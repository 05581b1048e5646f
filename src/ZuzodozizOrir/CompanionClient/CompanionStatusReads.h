#pragma once

#include "ZuzodozizOrir/CompanionClient/CompanionClient.h"
#include "ZuzodozizOrir/Models/LocalFirstStatus.h"

#include <functional>

namespace ZuzodozizOrir {

// The computer's storage status: backup capability, local snapshots and the companion's receipt. Never
// answered from a cache ("Cache-Control: no-cache, no-store", caching off).
struct CompanionStatusReads {
    static QCoro::Task<WorkspaceBackupCapability>
    workspaceBackupCapabilityIn(CompanionClient client, CancellationToken token = CancellationToken());
    static QCoro::Task<LocalSnapshotStatus>
    localSnapshotStatusIn(CompanionClient client, CancellationToken token = CancellationToken());
    static QCoro::Task<CompanionReceipt>
    companionStatusReceiptIn(CompanionClient client, CancellationToken token = CancellationToken());
    // The three reads one after another: a failed capability read fails it; a failed receipt or snapshot
    // read is tolerated except a 401 (no longer paired) and cancellation. `now` stamps `fetchedAt`.
    static QCoro::Task<LocalFirstStatus> localFirstStatusIn(CompanionClient client,
                                                            CancellationToken token = CancellationToken(),
                                                            std::function<QDateTime()> now = nullptr);

    static CompanionRequest statusRequest(const CompanionClient &client, const QString &path);
};

} // namespace ZuzodozizOrir
