/*
 * Declares the HTTP form of message search, whose public call passes a copy of its core to a
 * static coroutine.
 */
#pragma once

#include "TarselMacCore/Search/MessageSearchTransport.h"
#include "TarselMacCore/Transport/TransportCore.h"

namespace TarselMacCore {

// GET /api/search on the account's server.
class MessageSearchClient final : public MessageSearchTransport {
public:
    explicit MessageSearchClient(TransportCore core)
        : m_core(std::move(core))
    {
    }

    QCoro::Task<QList<MessageSearchHit>> searchMessages(QString query) const override;

private:
    // Static and by value, so a pending search does not need the client to stay alive.
    static QCoro::Task<QList<MessageSearchHit>> searchMessagesIn(TransportCore core, QString query);

    TransportCore m_core;
};

} // namespace TarselMacCore
