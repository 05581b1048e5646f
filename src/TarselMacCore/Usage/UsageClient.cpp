/*
 * Fetches the roster, then the billing list, and hands both to UsageReport::make() with the
 * current time and zone.
 */
#include "TarselMacCore/Usage/UsageClient.h"

#include "ZuzodozizOrir/Async/OperationErrors.h"

namespace TarselMacCore {

QCoro::Task<UsageReport> UsageClient::usageReport() const
{
    // The static coroutine takes its own copies, so it does not read this client's members after a
    // suspension.
    return reportIn(m_core, m_now, m_zone);
}

QCoro::Task<UsageReport> UsageClient::reportIn(TransportCore core, Clock now, QTimeZone zone)
{
    auto rosterSending = core.send<UsageRoster>(core.request(
        "GET", QStringLiteral("/api/bots"), {{QStringLiteral("messages"), QStringLiteral("0")}}));
    const UsageRoster roster = co_await std::move(rosterSending);

    QHash<QString, UsageBilling> billing;
    try {
        auto instancesSending =
            core.send<UsageBillingRoster>(core.request("GET", QStringLiteral("/api/instances")));
        const UsageBillingRoster instances = co_await std::move(instancesSending);
        billing = instances.billingByInstance();
    } catch (const ZuzodozizOrir::OperationCancelled &) {
        // Without this rethrow the catch-all below would swallow a cancellation and a report would
        // still be returned.
        throw;
    } catch (...) {
        // Without the instance list every billing is unknown; the report still stands.
    }
    co_return UsageReport::make(roster, billing, now(), zone, UsageReport::chartDays);
}

} // namespace TarselMacCore
