#pragma once

#include "ZuzodozizOrir/SeedCard/SeedCardResult.h"

#include <QString>
#include <QtGlobal>

#include <QCoro/QCoroTask>

namespace ZuzodozizOrir {

// What the welcome-card coordinator needs of the computer: answer the card, read its saved status, start
// its saved task. Each reply has passed the client's checks of this card (and of this answer).
class SeedCardTransport {
public:
    virtual ~SeedCardTransport() = default;
    virtual QCoro::Task<SeedCardResult> answerSeedCard(QString botId, QString cardId, QString threadId,
                                                       QString answer) const = 0;
    virtual QCoro::Task<SeedCardResult> seedCardStatus(QString botId, QString cardId,
                                                       QString threadId) const = 0;
    virtual QCoro::Task<SeedCardResult> startSeedCard(QString botId, QString cardId, QString threadId,
                                                      qint64 expectedAttempt) const = 0;
};

} // namespace ZuzodozizOrir
