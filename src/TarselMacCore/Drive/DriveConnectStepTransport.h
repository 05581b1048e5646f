#pragma once

#include "TarselMacCore/Drive/NativeVisibleDrive.h"
#include "TarselMacCore/Drive/StorageGate.h"
#include "ZuzodozizOrir/Drive/DriveSignInMethod.h"

#include <QCoro/QCoroTask>

#include <optional>

namespace TarselMacCore {

// The sign-in method is shared with the phone; the desktop names it as its own.
using ZuzodozizOrir::DriveSignInMethod;
using ZuzodozizOrir::driveSignInMethodFrom;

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
