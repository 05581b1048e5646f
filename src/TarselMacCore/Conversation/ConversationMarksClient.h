#pragma once

#include "TarselMacCore/Transport/TransportCore.h"
#include "ZuzodozizOrir/SeedCard/SeedCardResult.h"

namespace TarselMacCore {

// What the conversation pane tells the server about a conversation besides messages: that it was read,
// and the answer to a new teammate's welcome question. Ids must pass the composer id rule (`unreadable`
// before anything is sent); failures are those of every JSON request of the client.
class ConversationMarksClient {
public:
    explicit ConversationMarksClient(TransportCore core)
        : m_core(std::move(core))
    {
    }

    // POST "/api/bots/<id>/read" and "/api/groups/<id>/read" without a body; any 2xx confirms.
    QCoro::Task<> markTeammateRead(QString botId) const;
    QCoro::Task<> markRoomRead(QString roomId) const;

    // POST "/api/bots/<botId>/cards/<cardId>/answer" with {"threadId", "answer"}; the reply must be a
    // valid `SeedCardResult` for that very card, else `unreadable`.
    QCoro::Task<ZuzodozizOrir::SeedCardResult> answerWelcomeCard(QString botId, QString cardId,
                                                                 QString threadId, QString answer) const;
    // POST ".../answer/start" with {"threadId", "expectedAttempt"}; the same reply rules.
    QCoro::Task<ZuzodozizOrir::SeedCardResult>
    startWelcomeTask(QString botId, QString cardId, QString threadId, qint64 expectedAttempt) const;

private:
    static QCoro::Task<> markReadIn(TransportCore self, ApiPath path);
    static QCoro::Task<ZuzodozizOrir::SeedCardResult> welcomeIn(TransportCore self, ApiPath path,
                                                                QString cardId, nlohmann::json body);

    TransportCore m_core;
};

} // namespace TarselMacCore
