// How the workspace is backed up: Google availability and the nightly snapshots.
#include "TarselMacCore/Transport/TarselTransport.h"

namespace TarselMacCore {

// The reply is read by WorkspaceGoogleStatus::fromJson, which send picks when no reader is passed;
// a reply it can't read ends as `unreadable`.
QCoro::Task<WorkspaceGoogleStatus> TarselTransport::workspaceGoogleStatus() const
{
    const TarselTransport self = *this;
    auto sending =
        self.send<WorkspaceGoogleStatus>(self.request("GET", QStringLiteral("/api/workspace/google/status")));
    co_return co_await std::move(sending);
}

QCoro::Task<WorkspaceSnapshotStatus> TarselTransport::workspaceSnapshotStatus() const
{
    const TarselTransport self = *this;
    // A plain read of the policy: GET without a body, so nothing on the server is asked to change.
    auto sending = self.send<WorkspaceSnapshotStatus>(
        self.request("GET", QStringLiteral("/api/workspace/snapshots/policy")));
    co_return co_await std::move(sending);
}

} // namespace TarselMacCore
