#pragma once

#include "TarselMacCore/TeammateActivity/BotActivityTransport.h"
#include "TarselMacCore/Transport/TransportCore.h"

namespace TarselMacCore {

// The activity family of the account's server: GET /api/bots/{id}/why and /api/bots/{id}/audit. The limit
// is clamped (1 to 100 for runs, 1 to 200 for the audit); the audit cursor is sent back exactly as the
// server gave it, encoded as a query component.
class BotActivityClient final : public BotActivityTransport {
public:
    explicit BotActivityClient(TransportCore core)
        : m_core(std::move(core))
    {
    }

    QCoro::Task<QList<WhyRun>> whyRuns(QString botId, int limit,
                                       ZuzodozizOrir::CancellationToken token = {}) const override;
    QCoro::Task<AuditPage> auditPage(QString botId, int limit, std::optional<QString> before,
                                     ZuzodozizOrir::CancellationToken token = {}) const override;

private:
    TransportCore m_core;
};

} // namespace TarselMacCore
