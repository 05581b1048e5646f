#pragma once

#include "TarselMacCore/Rooms/RoomDraft.h"
#include "TarselMacCore/Transport/TransportCore.h"
#include "ZuzodozizOrir/Models/Bot.h"
#include "ZuzodozizOrir/Models/Room.h"

namespace TarselMacCore {

// Rooms ("/api/groups") and agents ("/api/bots") made, changed and removed. Room and teammate ids must
// pass the composer id rule (`unreadable` before anything is sent); failures are those of every JSON
// request of the client.
class RoomManagementClient {
public:
    explicit RoomManagementClient(TransportCore core)
        : m_core(std::move(core))
    {
    }

    // POST "/api/groups" with {"name", "memberIds"}; the reply's "group".
    QCoro::Task<ZuzodozizOrir::Room> createRoom(QString name, QList<QString> memberIds) const;
    // PATCH "/api/groups/<id>" with the present keys of the changes; the reply's "group".
    QCoro::Task<ZuzodozizOrir::Room> updateRoom(QString id, RoomChanges changes) const;
    // DELETE "/api/groups/<id>"; the reply's "ok" must be true.
    QCoro::Task<> deleteRoom(QString id) const;
    // POST "/api/bots" with {}: the server chooses the name; the reply's "bot".
    QCoro::Task<ZuzodozizOrir::Bot> createAgent() const;
    // PATCH "/api/bots/<id>" with {"name"}; the reply's "bot".
    QCoro::Task<ZuzodozizOrir::Bot> renameAgent(QString id, QString name) const;

private:
    static QCoro::Task<ZuzodozizOrir::Room> createRoomIn(TransportCore self, QString name,
                                                         QList<QString> memberIds);
    static QCoro::Task<ZuzodozizOrir::Room> updateRoomIn(TransportCore self, QString id, RoomChanges changes);
    static QCoro::Task<> deleteRoomIn(TransportCore self, QString id);
    static QCoro::Task<ZuzodozizOrir::Bot> createAgentIn(TransportCore self);
    static QCoro::Task<ZuzodozizOrir::Bot> renameAgentIn(TransportCore self, QString id, QString name);

    TransportCore m_core;
};

} // namespace TarselMacCore
