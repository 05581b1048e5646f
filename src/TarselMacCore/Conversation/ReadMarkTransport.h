#pragma once

#include <QCoro/QCoroTask>
#include <QString>

namespace TarselMacCore {

// The server client's capability to mark a conversation read, which clears its unread mark for every
// device of the account (the server announces the changed teammate or room on the event stream).
class ReadMarkTransport {
public:
    virtual ~ReadMarkTransport() = default;
    // POST /api/bots/{id}/read, no body; any 2xx.
    virtual QCoro::Task<> markTeammateRead(QString botId) = 0;
    // POST /api/groups/{id}/read, no body; any 2xx.
    virtual QCoro::Task<> markRoomRead(QString roomId) = 0;
};

} // namespace TarselMacCore
