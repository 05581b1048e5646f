/*
 * Turns the two activity reads into GET requests and decodes their replies. Each public method
 * clamps its limit, packs the query and passes a request builder and a reader to one shared
 * coroutine, which builds, sends and awaits. The builders capture their values and not the client
 * itself.
 */
#include "TarselMacCore/TeammateActivity/BotActivityClient.h"

#include "TarselMacCore/Transport/ApiPath.h"
#include "TarselMacCore/Transport/ReplyReaders.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace TarselMacCore {

namespace {

ApiPath activityPath(const QString &botId, QStringView listing)
{
    // The id becomes part of the path, so an unacceptable one is refused before a path exists.
    if (!ApiPath::acceptable(botId, ApiPath::IdFamily::composer))
        throw TarselTransportError::badOrigin();
    ApiPath path(u"/api/bots");
    path.id(botId).then(listing);
    return path;
}

// Everything is taken by value because the coroutine's frame must own it across the suspension;
// references to a caller's locals could dangle.
template <typename T>
QCoro::Task<T> sendIn(TransportCore core, std::function<TransportRequest(const TransportCore &)> build,
                      std::function<T(const nlohmann::json &)> reader, ZuzodozizOrir::CancellationToken token)
{
    // Built inside the coroutine: a refusal is thrown where the task is awaited, before anything is sent.
    TransportRequest request = build(core);
    auto sending = core.send<T>(std::move(request), std::move(reader), std::move(token));
    co_return co_await std::move(sending);
}

} // namespace

QCoro::Task<QList<WhyRun>> BotActivityClient::whyRuns(QString botId, int limit,
                                                      ZuzodozizOrir::CancellationToken token) const
{
    // A limit of 0 is sent as 1, and 500 as 100.
    const TransportCore::Query query{{QStringLiteral("limit"), QString::number(std::clamp(limit, 1, 100))}};
    return sendIn<QList<WhyRun>>(
        m_core,
        [botId, query](const TransportCore &core) {
            return core.request("GET", activityPath(botId, u"why"), query);
        },
        [](const nlohmann::json &json) { return ReplyReaders::listUnder<WhyRun>(json, "entries"); },
        std::move(token));
}

QCoro::Task<AuditPage> BotActivityClient::auditPage(QString botId, int limit, std::optional<QString> before,
                                                    ZuzodozizOrir::CancellationToken token) const
{
    TransportCore::Query query{{QStringLiteral("limit"), QString::number(std::clamp(limit, 1, 200))}};
    // Without a cursor the parameter is left out altogether, which is how the model asks for its
    // first page.
    if (before)
        query.append({QStringLiteral("before"), *before});
    return sendIn<AuditPage>(
        m_core,
        [botId, query](const TransportCore &core) {
            return core.request("GET", activityPath(botId, u"audit"), query);
        },
        &AuditPage::fromJson, std::move(token));
}

} // namespace TarselMacCore
