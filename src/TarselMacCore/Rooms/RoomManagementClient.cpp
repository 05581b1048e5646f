/*
 * Sends the create, change and delete calls for rooms and agents as JSON requests and reads the
 * typed reply. Each public method only copies m_core and moves its arguments into a static
 * coroutine, which builds the request, sends it and awaits the answer. The coroutine's frame owns
 * all it works with, so a call under way doesn't depend on the client object. The small readers
 * pick the wrapped object out of the reply.
 */
#include "TarselMacCore/Rooms/RoomManagementClient.h"

#include "TarselMacCore/Transport/ApiPath.h"
#include "TarselMacCore/Transport/ReplyReaders.h"

#include <nlohmann/json.hpp>

namespace TarselMacCore {

using ZuzodozizOrir::Bot;
using ZuzodozizOrir::Room;

namespace {

Room readRoom(const nlohmann::json &json)
{
    return ReplyReaders::under<Room>(json, "group");
}

Bot readBot(const nlohmann::json &json)
{
    return ReplyReaders::under<Bot>(json, "bot");
}

// The returned true carries no news, since deleteRoomIn drops it. A reply that does not confirm
// can therefore only surface as an exception from ReplyReaders::confirmed.
bool readConfirmation(const nlohmann::json &json)
{
    ReplyReaders::confirmed(json, "ok");
    return true;
}

} // namespace

// Requests are built inside the coroutines, so a refused id surfaces when the task is awaited, like
// every other failure of these calls.

QCoro::Task<Room> RoomManagementClient::createRoom(QString name, QList<QString> memberIds) const
{
    return createRoomIn(m_core, std::move(name), std::move(memberIds));
}

// Parameters come by value: references to createRoom's arguments would dangle once that method has
// returned and the request is still waiting.
QCoro::Task<Room> RoomManagementClient::createRoomIn(TransportCore self, QString name,
                                                     QList<QString> memberIds)
{
    // Starts as an explicit array so that an empty member list is sent as [], where a
    // default-constructed json would be null.
    nlohmann::json members = nlohmann::json::array();
    for (const QString &id : memberIds)
        members.push_back(id.toStdString());
    const nlohmann::json body = {{"name", name.toStdString()}, {"memberIds", std::move(members)}};
    auto sending = self.send<Room>(self.request("POST", QStringLiteral("/api/groups"), {}, body), readRoom);
    co_return co_await std::move(sending);
}

QCoro::Task<Room> RoomManagementClient::updateRoom(QString id, RoomChanges changes) const
{
    return updateRoomIn(m_core, std::move(id), std::move(changes));
}

QCoro::Task<Room> RoomManagementClient::updateRoomIn(TransportCore self, QString id, RoomChanges changes)
{
    auto sending =
        self.send<Room>(self.request("PATCH", ApiPath(u"/api/groups").id(id), {}, changes.body()), readRoom);
    co_return co_await std::move(sending);
}

QCoro::Task<> RoomManagementClient::deleteRoom(QString id) const
{
    return deleteRoomIn(m_core, std::move(id));
}

QCoro::Task<> RoomManagementClient::deleteRoomIn(TransportCore self, QString id)
{
    auto sending = self.send<bool>(self.request("DELETE", ApiPath(u"/api/groups").id(id)), readConfirmation);
    co_await std::move(sending);
}

QCoro::Task<Bot> RoomManagementClient::createAgent() const
{
    return createAgentIn(m_core);
}

QCoro::Task<Bot> RoomManagementClient::createAgentIn(TransportCore self)
{
    // The explicit object sends {}; a default-constructed json value would stand for null.
    auto sending = self.send<Bot>(
        self.request("POST", QStringLiteral("/api/bots"), {}, nlohmann::json::object()), readBot);
    co_return co_await std::move(sending);
}

QCoro::Task<Bot> RoomManagementClient::renameAgent(QString id, QString name) const
{
    return renameAgentIn(m_core, std::move(id), std::move(name));
}

QCoro::Task<Bot> RoomManagementClient::renameAgentIn(TransportCore self, QString id, QString name)
{
    const nlohmann::json body = {{"name", name.toStdString()}};
    auto sending = self.send<Bot>(self.request("PATCH", ApiPath(u"/api/bots").id(id), {}, body), readBot);
    co_return co_await std::move(sending);
}

} // namespace TarselMacCore
