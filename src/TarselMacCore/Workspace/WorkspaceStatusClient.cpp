// How the workspace is backed up: Google availability and the nightly snapshots.
#include "TarselMacCore/Workspace/WorkspaceStatusClient.h"

namespace TarselMacCore {

// Not a coroutine: it copies the core into the static one, so the read does not use this object
// after the call.
QCoro::Task<WorkspaceGoogleStatus> WorkspaceStatusClient::workspaceGoogleStatus() const
{
    return workspaceGoogleStatusIn(m_core);
}

QCoro::Task<WorkspaceGoogleStatus> WorkspaceStatusClient::workspaceGoogleStatusIn(TransportCore self)
{
    // `self` is the coroutine's own copy of the core, not the client.
    auto sending =
        self.send<WorkspaceGoogleStatus>(self.request("GET", QStringLiteral("/api/workspace/google/status")));
    co_return co_await std::move(sending);
}

QCoro::Task<WorkspaceSnapshotStatus> WorkspaceStatusClient::workspaceSnapshotStatus() const
{
    return workspaceSnapshotStatusIn(m_core);
}

QCoro::Task<WorkspaceSnapshotStatus> WorkspaceStatusClient::workspaceSnapshotStatusIn(TransportCore self)
{
    // The policy address answers with the whole snapshot status, including store, health and runs.
    auto sending = self.send<WorkspaceSnapshotStatus>(
        self.request("GET", QStringLiteral("/api/workspace/snapshots/policy")));
    co_return co_await std::move(sending);
}

} // namespace TarselMacCore
