/*
 * Sends three JSON requests through the transport core: list the model instances, patch one
 * teammate, delete one teammate. Each public method is a plain function that passes a copy of the
 * core to a static coroutine, which builds the request, awaits the send and reads the reply under
 * its named key.
 */
#include "TarselMacCore/TeammateSettings/BotSettingsClient.h"

#include "TarselMacCore/Transport/ApiPath.h"
#include "TarselMacCore/Transport/ReplyReaders.h"

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace TarselMacCore {

using ZuzodozizOrir::Bot;
using ZuzodozizOrir::Instance;

QCoro::Task<QList<Instance>> BotSettingsClient::modelInstances() const
{
    return modelInstancesIn(m_core);
}

// Being static with by-value parameters, the coroutine frame owns what it uses after a suspension,
// so the client object may go away while the request is running.
QCoro::Task<QList<Instance>> BotSettingsClient::modelInstancesIn(TransportCore self)
{
    auto sending = self.send<QList<Instance>>(
        self.request("GET", QStringLiteral("/api/instances")), [](const nlohmann::json &json) {
            return ReplyReaders::listUnder<Instance>(json, "instances", ReplyReaders::engineListLimit);
        });
    co_return co_await std::move(sending);
}

QCoro::Task<Bot> BotSettingsClient::updateBot(QString id, nlohmann::json changes) const
{
    return updateBotIn(m_core, std::move(id), std::move(changes));
}

QCoro::Task<Bot> BotSettingsClient::updateBotIn(TransportCore self, QString id, nlohmann::json changes)
{
    // An array, scalar or null is refused before a request is built; as this is a coroutine, the
    // exception surfaces when the task is awaited.
    if (!changes.is_object())
        throw std::invalid_argument("updateBot: the changes must be one JSON object");
    auto sending =
        self.send<Bot>(self.request("PATCH", ApiPath(u"/api/bots").id(id), {}, changes),
                       [](const nlohmann::json &json) { return ReplyReaders::under<Bot>(json, "bot"); });
    co_return co_await std::move(sending);
}

QCoro::Task<> BotSettingsClient::deleteBot(QString id) const
{
    return deleteBotIn(m_core, std::move(id));
}

QCoro::Task<> BotSettingsClient::deleteBotIn(TransportCore self, QString id)
{
    auto sending =
        self.send<bool>(self.request("DELETE", ApiPath(u"/api/bots").id(id)), [](const nlohmann::json &json) {
            // The check on "ok" is the result that matters; the bool only gives send a value type
            // and is dropped.
            ReplyReaders::confirmed(json, "ok");
            return true;
        });
    co_await std::move(sending);
}

} // namespace TarselMacCore
