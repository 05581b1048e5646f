#pragma once

#include "TarselMacCore/Transport/TransportCore.h"
#include "TarselMacCore/Usage/UsageTransport.h"

#include <functional>

namespace TarselMacCore {

// The usage reads of the account's server, one after the other:
//   GET /api/bots?messages=0   the teammates with their tasks' usage (its failure is the report's)
//   GET /api/instances         the billing of each engine instance (any failure is ignored)
// then the report of the 14 local days ending today.
class UsageClient final : public UsageTransport {
public:
    using Clock = std::function<QDateTime()>;

    explicit UsageClient(TransportCore core, Clock now = &QDateTime::currentDateTimeUtc,
                         QTimeZone zone = QTimeZone::systemTimeZone())
        : m_core(std::move(core))
        , m_now(std::move(now))
        , m_zone(std::move(zone))
    {
    }

    QCoro::Task<UsageReport> usageReport() const override;

private:
    static QCoro::Task<UsageReport> reportIn(TransportCore core, Clock now, QTimeZone zone);

    TransportCore m_core;
    Clock m_now;
    QTimeZone m_zone;
};

} // namespace TarselMacCore
