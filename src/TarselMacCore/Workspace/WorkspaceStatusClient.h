/*
 * Declares the client that reads the two backup status records over HTTP. Each public override
 * pairs with a static coroutine that takes the transport core by value, so a read under way keeps
 * its own core and not a pointer to the client.
 */
#pragma once

#include "TarselMacCore/Transport/TransportCore.h"
#include "TarselMacCore/Workspace/WorkspaceStatusTransport.h"

namespace TarselMacCore {

// How the workspace is backed up: Google availability and the nightly snapshots.
class WorkspaceStatusClient final : public WorkspaceStatusTransport {
public:
    explicit WorkspaceStatusClient(TransportCore core)
        : m_core(std::move(core))
    {
    }

    QCoro::Task<WorkspaceGoogleStatus> workspaceGoogleStatus() const override;
    QCoro::Task<WorkspaceSnapshotStatus> workspaceSnapshotStatus() const override;

private:
    static QCoro::Task<WorkspaceGoogleStatus> workspaceGoogleStatusIn(TransportCore core);
    static QCoro::Task<WorkspaceSnapshotStatus> workspaceSnapshotStatusIn(TransportCore core);

    TransportCore m_core;
};

} // namespace TarselMacCore
