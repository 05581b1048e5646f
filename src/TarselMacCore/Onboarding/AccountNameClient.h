#pragma once

#include "TarselMacCore/Onboarding/AccountNameTransport.h"
#include "TarselMacCore/Transport/TransportCore.h"

namespace TarselMacCore {

// POST /api/auth/update-user {"name"}: a 2xx JSON reply succeeds and nothing of it is read.
class AccountNameClient final : public AccountNameTransport {
public:
    explicit AccountNameClient(TransportCore core)
        : m_core(std::move(core))
    {
    }

    QCoro::Task<void> updateAccountName(QString name) const override;

private:
    static QCoro::Task<void> updateIn(TransportCore core, QString name);

    TransportCore m_core;
};

} // namespace TarselMacCore
