#pragma once

#include "TarselMacCore/Accounts/AccountSessionsTransport.h"
#include "TarselMacCore/Transport/TransportCore.h"

namespace TarselMacCore {

// The account's signed-in sessions and enrolled Zinda devices.
class AccountSessionsClient final : public AccountSessionsTransport {
public:
    explicit AccountSessionsClient(TransportCore core)
        : m_core(std::move(core))
    {
    }

    QCoro::Task<QList<AccountSession>> accountSessions() const override;
    // Both complete only when the server answers "status": true.
    QCoro::Task<> revokeAccountSession(QString id) const override;
    QCoro::Task<> revokeOtherAccountSessions() const override;
    // Every enrolled device, revoked ones included, in the server's order.
    QCoro::Task<QList<ZindaDevice>> zindaDevices() const override;
    // Completes only when the reply confirms the revocation of exactly that device.
    QCoro::Task<> revokeZindaDevice(QUuid id) const override;

private:
    static QCoro::Task<QList<AccountSession>> accountSessionsIn(TransportCore core);
    static QCoro::Task<> revokeAccountSessionIn(TransportCore core, QString id);
    static QCoro::Task<> revokeOtherAccountSessionsIn(TransportCore core);
    static QCoro::Task<QList<ZindaDevice>> zindaDevicesIn(TransportCore core);
    static QCoro::Task<> revokeZindaDeviceIn(TransportCore core, QUuid id);

    TransportCore m_core;
};

} // namespace TarselMacCore
