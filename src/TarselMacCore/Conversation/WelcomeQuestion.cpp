/*
 * Finds the welcome card that still waits in a thread and sends the user's answer in two steps:
 * record it, then ask the teammate to start on it. answer() checks the preconditions and shows the
 * sending state; answerIn() does the waiting and reports through setState(). Confirmed card ids
 * are remembered here, which hides a card until the thread itself carries the answered copy. A
 * failed first step is shown to the user, while a failed second step is only logged.
 */
#include "TarselMacCore/Conversation/WelcomeQuestion.h"

#include "TarselMacCore/Conversation/WelcomeCardTransport.h"
#include "TarselMacCore/LiveSession/LiveSessionModel.h"
#include "TarselMacCore/Logging.h"
#include "TarselMacCore/Transport/FailureSentences.h"
#include "ZuzodozizOrir/SeedCard/SeedCardContract.h"

#include <algorithm>

namespace TarselMacCore {

using ZuzodozizOrir::Bot;
using ZuzodozizOrir::Message;
using ZuzodozizOrir::SeedAnswerStatus;
using ZuzodozizOrir::SeedCardResult;
namespace Contract = ZuzodozizOrir::SeedCardContract;

WelcomeQuestion::WelcomeQuestion(LiveSessionModel *live, QObject *parent)
    : QObject(parent)
    , m_live(live)
{
}

std::optional<Message> WelcomeQuestion::waitingCardIn(const QList<Message> &thread)
{
    // The first open card decides the result; later cards are not considered. With the card at
    // index 2 and a user message at index 4 nothing waits, whereas a user message at index 1 is
    // not looked at by the search below.
    for (qsizetype i = 0; i < thread.size(); ++i) {
        const Message &message = thread[i];
        if (message.card && !message.card->answered && !message.card->dismissed.value_or(false) &&
            Contract::isRecognized(message, thread)) {
            // Once the user has written to the teammate, the conversation has begun without the question:
            // it no longer waits above every composer for an answer that is not coming.
            const bool moveOn = std::any_of(thread.cbegin() + i + 1, thread.cend(), [](const Message &later) {
                return later.role == Message::Role::user;
            });
            return moveOn ? std::nullopt : std::optional<Message>(message);
        }
    }
    return std::nullopt;
}

std::optional<Message> WelcomeQuestion::waitingCard(const Bot &bot) const
{
    if (!m_live)
        return std::nullopt;
    std::optional<Message> card = waitingCardIn(m_live->transcript(bot.threadId));
    if (card && m_confirmed.contains(card->id))
        return std::nullopt;
    return card;
}

void WelcomeQuestion::setState(const QString &cardId, State state)
{
    m_states.insert(cardId, std::move(state));
    Q_EMIT changed(cardId);
}

QCoro::Task<> WelcomeQuestion::answer(Bot bot, Message card, QString answer)
{
    // A failed card passes this test, so the user can try again; a card being sent or already
    // confirmed does not.
    const State current = state(card.id);
    if (current.phase == State::Phase::sending || m_confirmed.contains(card.id) || !m_live)
        co_return;
    // An invalid answer is dropped without a state change or signal.
    if (!Contract::isValidAnswer(answer))
        co_return;
    const std::shared_ptr<WelcomeCardTransport> client = m_live->contracts().welcomeCards;
    if (!client) {
        setState(card.id, {State::Phase::failed, answer,
                           QStringLiteral("Sign in again before answering this question.")});
        co_return;
    }
    setState(card.id, {State::Phase::sending, answer, {}});
    // The connection id is taken now, before any waiting, so that answerIn() can tell whether the
    // session still has the connection the answer was sent on.
    auto sending = answerIn(QPointer(this), client, std::move(bot), std::move(card), std::move(answer),
                            m_live->connectionId());
    co_await std::move(sending);
}

QCoro::Task<> WelcomeQuestion::answerIn(QPointer<WelcomeQuestion> self,
                                        std::shared_ptr<WelcomeCardTransport> client, Bot bot, Message card,
                                        QString answer, QUuid connectionId)
{
    // Tests the model before its session, since either may be gone after a wait. The captured
    // references stay valid because parameters and locals live in the coroutine frame.
    const auto current = [&] { return self && self->m_live && self->m_live->isCurrent(connectionId); };
    SeedCardResult recorded;
    try {
        auto answering = client->answerWelcomeCard(bot.id, card.id, bot.threadId, answer);
        recorded = co_await std::move(answering);
    } catch (...) {
        const QString sentence = currentFailureSentence(FailedOperation::welcomeAnswer);
        if (current())
            self->setState(card.id, {State::Phase::failed, answer, sentence});
        co_return;
    }
    if (!current())
        co_return;
    // A reply without error is not enough: it must match this card and carry the receipt that is
    // read further down.
    if (!Contract::matches(card, recorded) || !recorded.cardMessage.card ||
        !recorded.cardMessage.card->seedAnswer) {
        self->setState(card.id,
                       {State::Phase::failed, answer,
                        QStringLiteral("Tarsel could not confirm your answer. Check the conversation "
                                       "before answering again.")});
        co_return;
    }
    // Must precede setState(): its signal can make listeners call waitingCard(), which should
    // already leave this card out.
    self->m_confirmed.insert(card.id);
    // A default State is idle, with no chosen answer and no message.
    self->setState(card.id, {});

    // The answer is kept; the teammate takes it up as its first task. A start that fails leaves the answer
    // in the conversation, where the user can go on by writing.
    const ZuzodozizOrir::SeedAnswerReceipt receipt = *recorded.cardMessage.card->seedAnswer;
    // Any other status ends here, without a start request.
    if (receipt.status != SeedAnswerStatus::recorded && receipt.status != SeedAnswerStatus::notStarted)
        co_return;
    try {
        // The attempt number comes from the receipt just received. From here on the model is not
        // used, so its destruction does not matter; the coroutine's own shared pointer keeps the
        // client alive.
        auto starting = client->startWelcomeTask(bot.id, card.id, bot.threadId, receipt.attempt);
        co_await std::move(starting);
    } catch (...) {
        qCWarning(lcLiveSession) << "the teammate could not take up the welcome answer:"
                                 << currentFailureSentence(FailedOperation::welcomeAnswer);
    }
}

} // namespace TarselMacCore

#include "moc_WelcomeQuestion.cpp"
