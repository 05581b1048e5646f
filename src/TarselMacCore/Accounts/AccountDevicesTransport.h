#pragma once

#include "TarselMacCore/Accounts/AccountDevice.h"

#include <QCoro/QCoroTask>
#include <QList>

namespace TarselMacCore {

// What the account settings' device list needs of the server.
class AccountDevicesTransport {
public:
    virtual ~AccountDevicesTransport() = default;
    virtual QCoro::Task<QList<AccountDevice>> accountDevices() const = 0;
    virtual QCoro::Task<AccountDeviceRemoval> removeAccountDevice(QString id) const = 0;
};

} // namespace TarselMacCore
