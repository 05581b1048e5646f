/*
 * Forwards the live session's calls to the parts of one server client: conversation calls to its
 * messages, the event stream to its events, composer sends to its rooms, and the two stop calls to
 * StopReplyClient with the client's core. The methods are no coroutines themselves: they return
 * the callee's task, so results and exceptions reach the caller unchanged.
 */
#include "TarselMacCore/LiveSession/TarselSessionTransport.h"

#include "TarselMacCore/LiveSession/StopReplyClient.h"

namespace TarselMacCore {

TarselSessionTransport::TarselSessionTransport(TarselTransport transport)
    : m_transport(std::move(transport))
{
}

// Builds a new client per call, so two sessions made for one account do not share it. A refused
// origin throws before there is an object to return.
std::shared_ptr<NativeSessionTransport> TarselSessionTransport::make(const ZerezuvAccount &account)
{
    return std::make_shared<TarselSessionTransport>(TarselTransport(account));
}

QCoro::Task<ZuzodozizOrir::Fleet> TarselSessionTransport::roster(int messages)
{
    return m_transport.messages().roster(messages);
}

// Both handlers and the token are moved into the stream's task; nothing of them stays in this
// object.
QCoro::Task<> TarselSessionTransport::events(std::optional<QString> lastEventId, EventHandler onEvent,
                                             HelloHandler onHello, ZuzodozizOrir::CancellationToken token)
{
    return m_transport.events().events(std::move(lastEventId), std::move(onEvent), std::move(onHello),
                                       std::move(token));
}

// The intent id is passed on as given; none is made up here when it is empty.
QCoro::Task<SendReceipt> TarselSessionTransport::send(QString text, QString to, QString clientIntentId)
{
    return m_transport.messages().send(std::move(text), std::move(to), std::move(clientIntentId));
}

// `behavior` is not checked here, and an absent message stays absent rather than becoming an empty
// string.
QCoro::Task<ApprovalOutcome> TarselSessionTransport::respond(QString botId, QString requestId,
                                                             QString behavior, std::optional<QString> message)
{
    return m_transport.messages().respond(std::move(botId), std::move(requestId), std::move(behavior),
                                          std::move(message));
}

QCoro::Task<QString> TarselSessionTransport::memory(QString botId)
{
    return m_transport.messages().memory(std::move(botId));
}

QCoro::Task<StopReplyOutcome> TarselSessionTransport::interrupt(QString botId)
{
    // The coroutine takes the core by value and so holds its own while the request runs.
    return StopReplyClient::interrupt(m_transport.core(), std::move(botId));
}

QCoro::Task<StopReplyOutcome> TarselSessionTransport::retryStopCleanup(QString botId, QString receipt)
{
    return StopReplyClient::retryStopCleanup(m_transport.core(), std::move(botId), std::move(receipt));
}

// Comes from the composer's interface, not the session's; one object serves both through the same
// client.
QCoro::Task<ZuzodozizOrir::ComposerAcknowledgment>
TarselSessionTransport::sendOrdinary(QString text, ZuzodozizOrir::ComposerTarget to,
                                     ZuzodozizOrir::CancellationToken token) const
{
    return m_transport.rooms().sendOrdinary(std::move(text), std::move(to), std::move(token));
}

} // namespace TarselMacCore
