#pragma once

#include "TarselMacCore/LocalServices/ServerSharingTransport.h"
#include "TarselMacCore/Transport/TransportCore.h"

namespace TarselMacCore {

// The owner settings family of the account's server. An account id must pass the id rule before it is
// placed in a path.
class ServerSharingClient final : public ServerSharingTransport {
public:
    explicit ServerSharingClient(TransportCore core)
        : m_core(std::move(core))
    {
    }

    QCoro::Task<ServerSharing> sharing() const override;
    QCoro::Task<ServerSharing> setShareProviders(bool on) const override;
    QCoro::Task<ServerSharing> setMachinePowers(QString accountId, bool on) const override;

private:
    static QCoro::Task<ServerSharing> sendIn(TransportCore core, TransportRequest request);
    static QCoro::Task<ServerSharing> machinePowersIn(TransportCore core, QString accountId, bool on);

    TransportCore m_core;
};

} // namespace TarselMacCore
