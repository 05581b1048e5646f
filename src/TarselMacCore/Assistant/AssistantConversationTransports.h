#pragma once

#include "TarselMacCore/Drive/NativeVisibleDrive.h"
#include "TarselMacCore/Transport/AuthenticatedTarselAccount.h"

#include <QCoro/QCoroTask>

namespace TarselMacCore {

// Who the server says the session belongs to, as the assistant conversation asks it before it unlocks.
class AssistantIdentityTransport {
public:
    virtual ~AssistantIdentityTransport() = default;
    virtual QCoro::Task<AuthenticatedTarselAccount> authenticatedAccountIdentity() const = 0;
};

// Whether the user's Drive is connected: the conversation syncs with the server's Drive objects only then.
class AssistantDriveStatusTransport {
public:
    virtual ~AssistantDriveStatusTransport() = default;
    virtual QCoro::Task<NativeVisibleDriveStatus> nativeVisibleDriveStatus() const = 0;
};

} // namespace TarselMacCore
