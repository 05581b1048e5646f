#pragma once

#include "TarselMacCore/Transport/TransportCore.h"
#include "ZuzodozizOrir/Models/Bot.h"
#include "ZuzodozizOrir/Models/Instance.h"

namespace TarselMacCore {

// A teammate's settings and removal, and the model instances its settings choose from. Teammate ids
// must pass the composer id rule (`unreadable` before anything is sent); failures are those of every
// JSON request of the client.
class BotSettingsClient {
public:
    explicit BotSettingsClient(TransportCore core)
        : m_core(std::move(core))
    {
    }

    // GET "/api/instances": the reply's "instances" in the server's order; more than 512 is unreadable.
    QCoro::Task<QList<ZuzodozizOrir::Instance>> modelInstances() const;
    // PATCH "/api/bots/<id>" with the changes as one JSON object; the reply's "bot".
    QCoro::Task<ZuzodozizOrir::Bot> updateBot(QString id, nlohmann::json changes) const;
    // DELETE "/api/bots/<id>"; the reply's "ok" must be true.
    QCoro::Task<> deleteBot(QString id) const;

private:
    static QCoro::Task<QList<ZuzodozizOrir::Instance>> modelInstancesIn(TransportCore self);
    static QCoro::Task<ZuzodozizOrir::Bot> updateBotIn(TransportCore self, QString id,
                                                       nlohmann::json changes);
    static QCoro::Task<> deleteBotIn(TransportCore self, QString id);

    TransportCore m_core;
};

} // namespace TarselMacCore
