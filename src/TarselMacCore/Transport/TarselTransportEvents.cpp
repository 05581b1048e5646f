// The server's event stream.
#include "TarselMacCore/Transport/TarselTransport.h"

#include "TarselMacCore/Transport/LoopbackGuard.h"
#include "ZuzodozizOrir/Async/OperationErrors.h"
#include "ZuzodozizOrir/SSE/EventStream.h"

namespace TarselMacCore {

TransportRequest TarselTransport::eventsRequest(const std::optional<QString> &lastEventId) const
{
    TransportRequest built = request("GET", QStringLiteral("/api/events"));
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

QCoro::Task<> TarselTransport::events(std::optional<QString> lastEventId, EventHandler onEvent,
                                      HelloHandler onHello, ZuzodozizOrir::CancellationToken token) const
{
    const TarselTransport self = *this; // tasks start at once: `this` is not used after a suspension
    TransportRequest request = self.eventsRequest(lastEventId);
    auto following =
        eventsIn(self, std::move(request), std::move(onEvent), std::move(onHello), std::move(token));
    co_await std::move(following);
}

QCoro::Task<> TarselTransport::eventsIn(TarselTransport self, TransportRequest request, EventHandler onEvent,
                                        HelloHandler onHello, ZuzodozizOrir::CancellationToken token)
{
    try {
        const QUrl url = request.request.url();
        if (url.scheme() == u"http") {
            auto check = LoopbackGuard::resolvesToLoopbackOnly(url.host());
            const bool loopback = co_await std::move(check);
            token.throwIfCancelled();
            if (!loopback)
                throw TarselTransportError::badOrigin();
        }
        auto frames = ZuzodozizOrir::eventStream(request.request, self.m_session->manager(),
                                                 ZuzodozizOrir::APIRedirectPolicy::shared(), token);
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
