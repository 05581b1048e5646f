#pragma once

#include "TarselMacCore/Accounts/AccountDevicesTransport.h"
#include "TarselMacCore/Transport/TransportCore.h"

namespace TarselMacCore {

// The devices that have signed in to the account.
class AccountDevicesClient final : public AccountDevicesTransport {
public:
    explicit AccountDevicesClient(TransportCore core)
        : m_core(std::move(core))
    {
    }

    // In the server's order. One record that cannot be read fails the whole list (`unreadable`).
    QCoro::Task<QList<AccountDevice>> accountDevices() const override;
    // Every final answer of the server is read into an outcome; only a redirect, a reply that is not
    // HTTP and a network failure throw. An id that is not a UUID is refused without a request.
    QCoro::Task<AccountDeviceRemoval> removeAccountDevice(QString id) const override;

private:
    static QCoro::Task<QList<AccountDevice>> accountDevicesIn(TransportCore core);
    static QCoro::Task<AccountDeviceRemoval> removeAccountDeviceIn(TransportCore core, QString id);

    TransportCore m_core;
};

} // namespace TarselMacCore
