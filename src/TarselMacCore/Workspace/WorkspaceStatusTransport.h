#pragma once

#include "TarselMacCore/Workspace/WorkspaceGoogleStatus.h"
#include "TarselMacCore/Workspace/WorkspaceSnapshotStatus.h"

#include <QCoro/QCoroTask>

namespace TarselMacCore {

// What the settings read to show how the workspace is backed up.
class WorkspaceStatusTransport {
public:
    virtual ~WorkspaceStatusTransport() = default;
    virtual QCoro::Task<WorkspaceGoogleStatus> workspaceGoogleStatus() const = 0;
    virtual QCoro::Task<WorkspaceSnapshotStatus> workspaceSnapshotStatus() const = 0;
};

} // namespace TarselMacCore
