#pragma once

#include "ZuzodozizOrir/CompanionClient/CompanionClient.h"
#include "ZuzodozizOrir/Models/BotReplies.h"
#include "ZuzodozizOrir/SeedCard/SeedCardTransport.h"

namespace ZuzodozizOrir {

// The welcome question card's routes and the creation of a new teammate. A card reply is handed back
// only when it is this card's receipt and, for an answer, of this very answer.
struct CompanionSeedCards {
    // Refuses a text that breaks the answer rule before anything else, then the ids (`badURL`).
    static QCoro::Task<SeedCardResult> answerSeedCardIn(CompanionClient client, QString botId, QString cardId,
                                                        QString threadId, QString answer);
    static QCoro::Task<SeedCardResult> seedCardStatusIn(CompanionClient client, QString botId, QString cardId,
                                                        QString threadId);
    // Refuses an attempt outside 0 ... 2^53 - 2 before anything else, then the ids (`badURL`).
    static QCoro::Task<SeedCardResult> startSeedCardIn(CompanionClient client, QString botId, QString cardId,
                                                       QString threadId, qint64 expectedAttempt);
    static QCoro::Task<CreatedBot> createBotIn(CompanionClient client);

    static constexpr qint64 largestExpectedAttempt = 9'007'199'254'740'990;
};

// The companion client as the welcome-card coordinator sees it.
class CompanionSeedCardTransport final : public SeedCardTransport {
public:
    explicit CompanionSeedCardTransport(CompanionClient client)
        : m_client(std::move(client))
    {
    }
    QCoro::Task<SeedCardResult> answerSeedCard(QString botId, QString cardId, QString threadId,
                                               QString answer) const override;
    QCoro::Task<SeedCardResult> seedCardStatus(QString botId, QString cardId,
                                               QString threadId) const override;
    QCoro::Task<SeedCardResult> startSeedCard(QString botId, QString cardId, QString threadId,
                                              qint64 expectedAttempt) const override;

private:
    CompanionClient m_client;
};

} // namespace ZuzodozizOrir
