/*
 * Runs a LiveSessionModel with no network behind it. connected() gives the session a factory that
 * returns one shared StreamOnlyTransport, then turns the event loop until the session has opened
 * its stream. Opening it leaves the session's handlers in the transport's public fields, and from
 * then on the benchmark delivers frames by calling them directly.
 */
#pragma once

// The live session as the benchmarks drive it: a server that answers one roster and opens one stream
// whose frames the benchmark hands in itself (everything else is refused), and a session connected over it.

#include "TarselMacCore/LiveSession/LiveSessionModel.h"
#include "TarselMacCore/Session/SessionContractsOf.h"
#include "ZuzodozizOrir/Async/WakeUp.h"

#include <functional>
#include <memory>
#include <stdexcept>

namespace BenchSession {

class StreamOnlyTransport : public TarselMacCore::NativeSessionTransport {
public:
    explicit StreamOnlyTransport(ZuzodozizOrir::Fleet roster = {})
        : m_roster(std::move(roster))
    {
    }

    EventHandler onEvent;
    HelloHandler onHello;

    QCoro::Task<ZuzodozizOrir::Fleet> roster(int) override { return rosterIn(m_roster); }
    QCoro::Task<> events(std::optional<QString>, EventHandler event, HelloHandler hello,
                         ZuzodozizOrir::CancellationToken token) override
    {
        // Stored before the task is returned, in a plain function rather than a coroutine, so both
        // handlers are in place once the call returns.
        onEvent = std::move(event);
        onHello = std::move(hello);
        return untilCancelled(std::move(token));
    }
    QCoro::Task<TarselMacCore::SendReceipt> send(QString, QString, QString) override
    {
        return refuse<TarselMacCore::SendReceipt>();
    }
    QCoro::Task<TarselMacCore::ApprovalOutcome> respond(QString, QString, QString,
                                                        std::optional<QString>) override
    {
        return refuse<TarselMacCore::ApprovalOutcome>();
    }
    QCoro::Task<QString> memory(QString) override { return refuse<QString>(); }
    QCoro::Task<TarselMacCore::StopReplyOutcome> interrupt(QString) override
    {
        return refuse<TarselMacCore::StopReplyOutcome>();
    }
    QCoro::Task<TarselMacCore::StopReplyOutcome> retryStopCleanup(QString, QString) override
    {
        return refuse<TarselMacCore::StopReplyOutcome>();
    }

private:
    static QCoro::Task<ZuzodozizOrir::Fleet> rosterIn(ZuzodozizOrir::Fleet roster) { co_return roster; }
    // Keeps the stream open without sending anything. The token is taken by value, so it lives in
    // the coroutine's frame for as long as the wait does.
    static QCoro::Task<> untilCancelled(ZuzodozizOrir::CancellationToken token)
    {
        ZuzodozizOrir::WakeUp wake;
        wake.onCancel(token);
        co_await std::move(wake);
    }
    template <typename T> static QCoro::Task<T> refuse()
    {
        throw std::logic_error("not used");
        // Never reached, but it makes this a coroutine: the exception is held in the task and
        // thrown where the task is awaited, not at the call.
        co_return T{};
    }

    ZuzodozizOrir::Fleet m_roster;
};

// A session over `transport`, connected and following its stream; `turn` runs one turn of the event loop.
inline std::unique_ptr<TarselMacCore::LiveSessionModel>
connected(std::shared_ptr<StreamOnlyTransport> transport, const std::function<void()> &turn)
{
    TarselMacCore::LiveSessionModel::Collaborators collaborators;
    // The account is ignored, and capturing the shared pointer keeps the transport alive as long
    // as the factory.
    collaborators.makeTransport = [transport](const TarselMacCore::ZerezuvAccount &) {
        return TarselMacCore::contractsOf(transport);
    };
    auto session = std::make_unique<TarselMacCore::LiveSessionModel>(std::move(collaborators));
    session->connect(TarselMacCore::ZerezuvAccount{QStringLiteral("http://127.0.0.1:1"), QStringLiteral("c"),
                                                   QStringLiteral("v"), std::nullopt});
    // Only events() sets onEvent, so `turn` has to let the session's pending work run or this wait
    // does not end.
    while (!transport->onEvent)
        turn();
    return session;
}

} // namespace BenchSession
