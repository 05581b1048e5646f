#pragma once

#include "TarselMacCore/Messages/ApprovalOutcome.h"
#include "TarselMacCore/Messages/SendReceipt.h"
#include "TarselMacCore/Transport/TransportCore.h"
#include "ZuzodozizOrir/Models/Fleet.h"
#include "ZuzodozizOrir/Models/Message.h"

namespace TarselMacCore {

// The account's teammates and rooms, teammate messages, memory, approval answers and thread reads.
// Teammate and thread ids must pass the composer id rule; any other is refused with `unreadable` before
// anything is sent.
class TeammateMessagesClient {
public:
    explicit TeammateMessagesClient(TransportCore core)
        : m_core(std::move(core))
    {
    }

    // The account's teammates and rooms with up to `messages` recent messages each (0 or more).
    QCoro::Task<ZuzodozizOrir::Fleet> roster(int messages) const;
    QCoro::Task<QString> memory(QString botId) const;
    // Posts one user message (sent unchanged) with the caller's client intent id.
    QCoro::Task<SendReceipt> send(QString text, QString to, QString clientIntentId) const;
    // Answers a teammate's approval request; "message" is sent only when present and not empty.
    QCoro::Task<ApprovalOutcome> respond(QString botId, QString requestId, QString behavior,
                                         std::optional<QString> message = std::nullopt) const;
    QCoro::Task<QList<ZuzodozizOrir::Message>> threadMessages(QString threadId) const;

private:
    static QCoro::Task<ZuzodozizOrir::Fleet> rosterIn(TransportCore core, int messages);
    static QCoro::Task<QString> memoryIn(TransportCore core, QString botId);
    static QCoro::Task<SendReceipt> sendIn(TransportCore core, QString text, QString to,
                                           QString clientIntentId);
    static QCoro::Task<ApprovalOutcome> respondIn(TransportCore core, QString botId, QString requestId,
                                                  QString behavior, std::optional<QString> message);
    static QCoro::Task<QList<ZuzodozizOrir::Message>> threadMessagesIn(TransportCore core, QString threadId);

    TransportCore m_core;
};

} // namespace TarselMacCore
