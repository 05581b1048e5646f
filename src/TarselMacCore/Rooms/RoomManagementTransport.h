#pragma once

#include "TarselMacCore/Rooms/RoomDraft.h"

#include <QCoro/QCoroTask>

namespace TarselMacCore {

// The server client's capability to manage rooms and agents.
class RoomManagementTransport {
public:
    virtual ~RoomManagementTransport() = default;
    // POST /api/groups with {"name", "memberIds"}.
    virtual QCoro::Task<ZuzodozizOrir::Room> createRoom(QString name, QList<QString> memberIds) = 0;
    // PATCH /api/groups/{id} with the present keys of the changes.
    virtual QCoro::Task<ZuzodozizOrir::Room> updateRoom(QString id, RoomChanges changes) = 0;
    // DELETE /api/groups/{id}; a reply that does not confirm is unreadable.
    virtual QCoro::Task<> deleteRoom(QString id) = 0;
    // POST /api/bots with {}; the server chooses the first name.
    virtual QCoro::Task<ZuzodozizOrir::Bot> createAgent() = 0;
    // PATCH /api/bots/{id} with {"name"}.
    virtual QCoro::Task<ZuzodozizOrir::Bot> renameAgent(QString id, QString name) = 0;
};

} // namespace TarselMacCore
