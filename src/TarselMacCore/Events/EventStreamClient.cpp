#include "TarselMacCore/Events/EventStreamClient.h"

#include "TarselMacCore/Transport/HttpExchange.h"
#include "ZuzodozizOrir/Async/OperationErrors.h"
#include "ZuzodozizOrir/SSE/EventStream.h"

namespace TarselMacCore {

namespace {

TransportRequest eventsRequestOf(const TransportCore &core, const std::optional<QString> &lastEventId)
{
    TransportRequest built = core.request("GET", QStringLiteral("/api/events"));
    // An idle but open stream is never cut by the client.
    built.request.setTransferTimeout(0);
    built.request.setRawHeader("Accept", "text/event-stream");
    // The cursor comes from the server; one that could end the header early is not sent back, and the
    // stream starts afresh instead.
    if (lastEventId && !lastEventId->isEmpty() && !lastEventId->contains(u'\r') &&
        !lastEventId->contains(u'\n') && !lastEventId->contains(QChar(u'\0')))
        built.request.setRawHeader("Last-Event-ID", lastEventId->toUtf8());
    return built;
}

} // namespace

TransportRequest EventStreamClient::eventsRequest(const std::optional<QString> &lastEventId) const
{
    return eventsRequestOf(m_core, lastEventId);
}

QCoro::Task<> EventStreamClient::events(std::optional<QString> lastEventId, EventHandler onEvent,
                                        HelloHandler onHello, ZuzodozizOrir::CancellationToken token) const
{
    return eventsIn(m_core, std::move(lastEventId), std::move(onEvent), std::move(onHello), std::move(token));
}

QCoro::Task<> EventStreamClient::eventsIn(TransportCore core, std::optional<QString> lastEventId,
                                          EventHandler onEvent, HelloHandler onHello,
                                          ZuzodozizOrir::CancellationToken token)
{
    TransportRequest request = eventsRequestOf(core, lastEventId);
    try {
        // The same start as every other call: the loopback check, no redirect followed (a 3xx is
        // `redirectRefused`), and failures below HTTP as TransferError. Qt's read buffer is left
        // unbounded: frames not taken yet wait there.
        auto heading = HttpExchange::startForHead(core.session(), std::move(request), token, 0);
        HttpExchange::Head head = co_await std::move(heading);
        if (head.status != 200) {
            head.reply->abort();
            if (head.status < 200 || head.status > 299)
                throw TarselTransportError::server(head.status);
            throw TarselTransportError::unreadable();
        }
        auto frames = ZuzodozizOrir::eventStreamBody(std::move(head.reply), token);
        QCORO_FOREACH(const ZuzodozizOrir::StreamFrame &frame, frames)
        {
            if (const auto *hello = frame.frame.as<ZuzodozizOrir::Frame::Hello>())
                onHello(hello->cursor, hello->resumed);
            else
                onEvent(frame);
        }
    } catch (const ZuzodozizOrir::OperationCancelled &) {
        // The caller stopped following the stream: not a failure.
    }
}

} // namespace TarselMacCore
