#pragma once

#include "ZuzodozizOrir/Models/Bot.h"
#include "ZuzodozizOrir/Models/Instance.h"

#include <QCoro/QCoroTask>
#include <QList>

#include <nlohmann/json.hpp>

namespace TarselMacCore {

// The server client's capability to change and delete teammates.
class BotSettingsTransport {
public:
    virtual ~BotSettingsTransport() = default;
    // GET /api/instances.
    virtual QCoro::Task<QList<ZuzodozizOrir::Instance>> modelInstances() = 0;
    // PATCH /api/bots/{id} with the changes as one JSON object.
    virtual QCoro::Task<ZuzodozizOrir::Bot> updateBot(QString id, nlohmann::json changes) = 0;
    // DELETE /api/bots/{id}; a reply that does not confirm is unreadable.
    virtual QCoro::Task<> deleteBot(QString id) = 0;
};

} // namespace TarselMacCore
