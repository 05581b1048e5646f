#pragma once

#include "TarselMacCore/Accounts/AccountSession.h"
#include "TarselMacCore/Accounts/ZindaDevice.h"

#include <QCoro/QCoroTask>
#include <QList>

namespace TarselMacCore {

// What the account settings need of the server to list and end signed-in sessions and Zinda devices.
class AccountSessionsTransport {
public:
    virtual ~AccountSessionsTransport() = default;
    virtual QCoro::Task<QList<AccountSession>> accountSessions() const = 0;
    virtual QCoro::Task<> revokeAccountSession(QString id) const = 0;
    virtual QCoro::Task<> revokeOtherAccountSessions() const = 0;
    virtual QCoro::Task<QList<ZindaDevice>> zindaDevices() const = 0;
    virtual QCoro::Task<> revokeZindaDevice(QUuid id) const = 0;
};

} // namespace TarselMacCore
