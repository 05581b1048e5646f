/*
 * Builds the two stop requests, sends them and has the replies read into outcomes. Both coroutines
 * go through one sender, which is told the operation and, for a cleanup, the receipt, because the
 * parser needs them to judge the reply. A 401 leaves as an exception instead of an outcome.
 */
#include "TarselMacCore/LiveSession/StopReplyClient.h"

#include "TarselMacCore/Transport/TarselTransportError.h"
#include "TarselMacCore/Transport/TransportCore.h"

namespace TarselMacCore::StopReplyClient {

namespace {

TransportRequest stopRequest(const TransportCore &transport, const QString &botId, const char *action,
                             nlohmann::json body)
{
    // The id is checked while the path is put together, so a bad one throws before a request
    // exists.
    const QString path = QStringLiteral("/api/bots/") + stopPathId(botId) + u'/' + QLatin1String(action);
    TransportRequest request = transport.request("POST", path, {}, std::move(body));
    request.request.setTransferTimeout(timeLimitMs);
    return request;
}

// Parameters are taken by value: they must outlive the suspension, and the parser reads `original`
// after it.
QCoro::Task<StopReplyOutcome> sendIn(TransportCore transport, TransportRequest request,
                                     StopReplyOperation operation, std::optional<QString> original)
{
    auto sending = transport.sendRaw(std::move(request));
    const TransportCore::RawResponse response = co_await std::move(sending);
    if (response.status == 401)
        throw TarselTransportError::server(401);
    co_return StopReplyResponse::parse(response.status, response.data, operation, original);
}

} // namespace

TransportRequest interruptRequest(const TransportCore &transport, const QString &botId)
{
    return stopRequest(transport, botId, "interrupt", nlohmann::json::object());
}

TransportRequest cleanupRequest(const TransportCore &transport, const QString &botId, const QString &receipt)
{
    // The double braces make an object; a single pair would make a two-element array.
    return stopRequest(transport, botId, "stop-cleanup", nlohmann::json{{"receipt", receipt.toStdString()}});
}

QCoro::Task<StopReplyOutcome> interrupt(TransportCore transport, QString botId)
{
    // A bad id throws inside this coroutine, so the caller meets badOrigin when it awaits the
    // task.
    auto sending =
        sendIn(transport, interruptRequest(transport, botId), StopReplyOperation::stop, std::nullopt);
    co_return co_await std::move(sending);
}

QCoro::Task<StopReplyOutcome> retryStopCleanup(TransportCore transport, QString botId, QString receipt)
{
    if (!StopReplyResponse::isReceipt(receipt))
        co_return StopReplyOutcome::failed(StopReplyCopy::stale());
    // The receipt goes in twice: in the body for the server, and as the value the reply is
    // compared with.
    auto sending =
        sendIn(transport, cleanupRequest(transport, botId, receipt), StopReplyOperation::cleanup, receipt);
    co_return co_await std::move(sending);
}

} // namespace TarselMacCore::StopReplyClient
