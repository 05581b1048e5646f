#pragma once

#include "TarselMacCore/Transport/TransportCore.h"
#include "ZuzodozizOrir/Composer/ComposerTransport.h"

namespace TarselMacCore {

// Room messages: local checks, the server check, the send and its verified acknowledgment.
class RoomMessageClient final : public ZuzodozizOrir::ComposerTransport {
public:
    explicit RoomMessageClient(TransportCore core)
        : m_core(std::move(core))
    {
    }

    // Posts one message into a room after checking the target, the size (a JSON body of at most
    // 1,000,000 bytes) and the server (GET /api/health must name "tarsel" with message-send version 1),
    // then verifies the 202 acknowledgment against the text sent. Throws RoomMessageSendError,
    // ComposerSendError, TarselTransportError (badOrigin, redirectRefused, server) or OperationCancelled
    // (only before the message has left: afterwards every failure is `deliveryUnknown`).
    QCoro::Task<ZuzodozizOrir::ComposerAcknowledgment>
    sendOrdinary(QString text, ZuzodozizOrir::ComposerTarget to,
                 ZuzodozizOrir::CancellationToken token = {}) const override;

private:
    static QCoro::Task<ZuzodozizOrir::ComposerAcknowledgment>
    sendOrdinaryIn(TransportCore core, QString text, ZuzodozizOrir::ComposerTarget to,
                   ZuzodozizOrir::CancellationToken token);
    static ZuzodozizOrir::ComposerAcknowledgment
    decodeRoomAcknowledgment(const QByteArray &body, const QString &expectedThreadId, const QString &rawText);

    TransportCore m_core;
};

} // namespace TarselMacCore
