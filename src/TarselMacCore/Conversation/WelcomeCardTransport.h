#pragma once

#include "ZuzodozizOrir/SeedCard/SeedCardResult.h"

#include <QCoro/QCoroTask>
#include <QString>

namespace TarselMacCore {

// The server client's capability to answer a new teammate's welcome question and have the teammate take
// the answer up. Both reply with the confirmed card (`SeedCardResult`, read strictly).
class WelcomeCardTransport {
public:
    virtual ~WelcomeCardTransport() = default;
    // POST /api/bots/{botId}/cards/{cardId}/answer with {threadId, answer}.
    virtual QCoro::Task<ZuzodozizOrir::SeedCardResult>
    answerWelcomeCard(QString botId, QString cardId, QString threadId, QString answer) = 0;
    // POST /api/bots/{botId}/cards/{cardId}/answer/start with {threadId, expectedAttempt}.
    virtual QCoro::Task<ZuzodozizOrir::SeedCardResult>
    startWelcomeTask(QString botId, QString cardId, QString threadId, qint64 expectedAttempt) = 0;
};

} // namespace TarselMacCore
