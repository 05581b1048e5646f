#pragma once

#include "TarselMac/Conversation/ConversationParts.h"
#include "ZuzodozizOrir/Models/Bot.h"
#include "ZuzodozizOrir/Models/Message.h"

#include <QPointer>

class QHBoxLayout;
class QLabel;
class QPushButton;

namespace TarselMacCore {
class WelcomeQuestion;
}

namespace TarselMac {

// A new teammate's welcome question under its transcript: the question, one button per answer, and
// what became of the answer while it is on its way or when it failed. Once the server has the answer
// the card leaves, and the transcript shows the question with its answer.
class WelcomeQuestionCard : public RoundedBox {
    Q_OBJECT
public:
    WelcomeQuestionCard(TarselMacCore::WelcomeQuestion *question, ZuzodozizOrir::Bot bot,
                        ZuzodozizOrir::Message card, QWidget *parent = nullptr);

    const ZuzodozizOrir::Message &card() const { return m_card; }
    // The answer buttons, in the card's order.
    const QList<QPushButton *> &optionButtons() const { return m_options; }
    // Follows the answer's state.
    void refresh();

private:
    QPointer<TarselMacCore::WelcomeQuestion> m_question;
    ZuzodozizOrir::Bot m_bot;
    ZuzodozizOrir::Message m_card;
    QList<QPushButton *> m_options;
    QWidget *m_status;
    QHBoxLayout *m_statusRow;
};

} // namespace TarselMac
