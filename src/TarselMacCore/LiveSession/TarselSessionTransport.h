#pragma once

#include "TarselMacCore/LiveSession/NativeSessionTransport.h"
#include "TarselMacCore/Transport/TarselTransport.h"
#include "ZuzodozizOrir/Composer/ComposerTransport.h"

namespace TarselMacCore {

// The live session's operations over the account's server client.
class TarselSessionTransport : public NativeSessionTransport, public ZuzodozizOrir::ComposerTransport {
public:
    explicit TarselSessionTransport(TarselTransport transport);

    const TarselTransport &transport() const { return m_transport; }

    QCoro::Task<ZuzodozizOrir::Fleet> roster(int messages) override;
    QCoro::Task<> events(std::optional<QString> lastEventId, EventHandler onEvent, HelloHandler onHello,
                         ZuzodozizOrir::CancellationToken token) override;
    QCoro::Task<SendReceipt> send(QString text, QString to, QString clientIntentId) override;
    QCoro::Task<ApprovalOutcome> respond(QString botId, QString requestId, QString behavior,
                                         std::optional<QString> message) override;
    QCoro::Task<QString> memory(QString botId) override;
    QCoro::Task<StopReplyOutcome> interrupt(QString botId) override;
    QCoro::Task<StopReplyOutcome> retryStopCleanup(QString botId, QString receipt) override;
    QCoro::Task<ZuzodozizOrir::ComposerAcknowledgment>
    sendOrdinary(QString text, ZuzodozizOrir::ComposerTarget to,
                 ZuzodozizOrir::CancellationToken token) const override;

    // The session's default factory: a server client for the account (throws badOrigin for a refused
    // origin) with an HTTP session of its own.
    static std::shared_ptr<NativeSessionTransport> make(const ZerezuvAccount &account);

private:
    TarselTransport m_transport;
};

} // namespace TarselMacCore
