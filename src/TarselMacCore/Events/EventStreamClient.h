#pragma once

#include "TarselMacCore/Transport/TransportCore.h"
#include "ZuzodozizOrir/Frames/StreamFrame.h"

#include <functional>

namespace TarselMacCore {

// The server's event stream (GET /api/events), read as server-sent events whose data are frames.
class EventStreamClient {
public:
    using EventHandler = std::function<void(const ZuzodozizOrir::StreamFrame &)>;
    using HelloHandler = std::function<void(const QString &cursor, bool resumed)>;

    explicit EventStreamClient(TransportCore core)
        : m_core(std::move(core))
    {
    }

    // Follows the stream until the server ends it (a normal return) or it fails: a 3xx as
    // `redirectRefused`, a status outside 200-399 as `server(status)` (the body is not read), another 2xx
    // as `unreadable`, a broken connection as TransferError. Hello frames go to `onHello`, every other
    // frame to `onEvent`, one at a time in arrival order. No time limit applies. Resumes from
    // `lastEventId` when it is not empty. Cancelling `token` ends it quietly.
    QCoro::Task<> events(std::optional<QString> lastEventId, EventHandler onEvent, HelloHandler onHello,
                         ZuzodozizOrir::CancellationToken token = {}) const;

    // The request `events` sends. Throws as the request builder does.
    TransportRequest eventsRequest(const std::optional<QString> &lastEventId) const;

private:
    static QCoro::Task<> eventsIn(TransportCore core, std::optional<QString> lastEventId,
                                  EventHandler onEvent, HelloHandler onHello,
                                  ZuzodozizOrir::CancellationToken token);

    TransportCore m_core;
};

} // namespace TarselMacCore
