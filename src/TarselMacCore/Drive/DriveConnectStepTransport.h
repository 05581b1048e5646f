#pragma once

#include "TarselMacCore/Drive/DriveSignInMethod.h"
#include "TarselMacCore/Drive/NativeVisibleDrive.h"
#include "TarselMacCore/Drive/StorageGate.h"

#include <QCoro/QCoroTask>

#include <optional>

namespace TarselMacCore {

// What the "Connect Google Drive" step reads of the server.
class DriveConnectStepTransport {
public:
    virtual ~DriveConnectStepTransport() = default;
    // Never fails: unknown when the server could not tell.
    virtual QCoro::Task<DriveSignInMethod> linkedSignInMethod() const = 0;
    virtual QCoro::Task<NativeVisibleDriveStatus> nativeVisibleDriveStatus() const = 0;
    virtual QCoro::Task<std::optional<StorageGate>> storageGate() const = 0;
};

} // namespace TarselMacCore
