#pragma once

#include "ZuzodozizOrir/Models/Bot.h"
#include "ZuzodozizOrir/Models/Message.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QUuid>

#include <memory>
#include <optional>

namespace TarselMacCore {

class LiveSessionModel;
class WelcomeCardTransport;

// The welcome question a new teammate puts to its user ("What do you mostly want help with?"): which
// card still waits for an answer, and the answer itself. An answer goes to the server once; the server
// records it as the user's message and marks the card answered (both arrive on the event stream), and
// the teammate is then asked to take the answer up as its first task.
class WelcomeQuestion : public QObject {
    Q_OBJECT
public:
    struct State {
        enum class Phase { idle, sending, failed };
        Phase phase = Phase::idle;
        std::optional<QString> chosen; // the answer being sent
        QString message;               // failed only

        bool operator==(const State &) const = default;
    };

    explicit WelcomeQuestion(LiveSessionModel *live, QObject *parent = nullptr);

    // The thread's welcome card that still waits for an answer: recognised as the welcome card of its
    // thread, not answered and not dismissed.
    static std::optional<ZuzodozizOrir::Message> waitingCardIn(const QList<ZuzodozizOrir::Message> &thread);
    // The same for a teammate's conversation, leaving out a card whose answer from here the server has
    // already confirmed (its answered copy is on its way).
    std::optional<ZuzodozizOrir::Message> waitingCard(const ZuzodozizOrir::Bot &bot) const;
    State state(const QString &cardId) const { return m_states.value(cardId); }

    // Sends `answer` (one of the card's options, as shown) for the teammate's welcome card. Nothing while an
    // answer for the card is on its way. Never throws: a failure shows in `state`.
    QCoro::Task<> answer(ZuzodozizOrir::Bot bot, ZuzodozizOrir::Message card, QString answer);

Q_SIGNALS:
    void changed(const QString &cardId);

private:
    static QCoro::Task<> answerIn(QPointer<WelcomeQuestion> self,
                                  std::shared_ptr<WelcomeCardTransport> client, ZuzodozizOrir::Bot bot,
                                  ZuzodozizOrir::Message card, QString answer, QUuid connectionId);
    void setState(const QString &cardId, State state);

    QPointer<LiveSessionModel> m_live;
    QHash<QString, State> m_states;
    QSet<QString> m_confirmed;
};

} // namespace TarselMacCore
