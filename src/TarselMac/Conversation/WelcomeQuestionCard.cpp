/*
 * Shows a question card with one button per option and a status row below. A click hands the bot,
 * the card and the chosen option to WelcomeQuestion; the click handler itself changes nothing on
 * the card. When WelcomeQuestion reports a change for this card's id, refresh() reads the state
 * again, sets the buttons and rebuilds the status row.
 */
#include "TarselMac/Conversation/WelcomeQuestionCard.h"

#include "TarselMac/Appearance/WrappingRowLayout.h"

#include "TarselMac/Appearance/ViewInk.h"
#include "TarselMacCore/Conversation/WelcomeQuestion.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace TarselMac {

using TarselMacCore::StatusIndicator;
using TarselMacCore::WelcomeQuestion;

WelcomeQuestionCard::WelcomeQuestionCard(WelcomeQuestion *question, ZuzodozizOrir::Bot bot,
                                         ZuzodozizOrir::Message card, QWidget *parent)
    : RoundedBox({&TarselAppearance::panel(), {}, &TarselAppearance::accent(), 0.65, 1, 12}, parent)
    , m_question(question)
    , m_bot(std::move(bot))
    , m_card(std::move(card))
{
    setObjectName(QStringLiteral("welcome-question"));
    // A message without an option card falls back to a default-constructed one, so the code below
    // needs no check for a missing card.
    const ZuzodozizOrir::OptionCard options = m_card.card.value_or(ZuzodozizOrir::OptionCard{});
    setAccessibleName(options.title);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(10);

    auto *header = new QHBoxLayout;
    header->setSpacing(8);
    header->addWidget(
        ViewInk::symbolLabel(QStringLiteral("sparkles"), TarselAppearance::accent().resolve(this), 16, this),
        0, Qt::AlignTop);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(1);
    QLabel *title =
        ViewInk::styledLabel(options.title, TextStyle::headline, this, QStringLiteral("welcome-title"));
    title->setWordWrap(true);
    titles->addWidget(title);
    QLabel *subtitle =
        ViewInk::styledLabel(options.subtitle, TextStyle::caption, this, QStringLiteral("welcome-subtitle"));
    subtitle->setWordWrap(true);
    ViewInk::setInk(subtitle, ViewInk::hierarchical(this, ViewInk::Level::secondary));
    subtitle->setVisible(!options.subtitle.isEmpty());
    titles->addWidget(subtitle);
    header->addLayout(titles, 1);
    column->addLayout(header);

    // The answers go on in a second line where the card is too narrow for them all.
    auto *buttons = new WrappingRowLayout(nullptr, 8, 8);
    for (const QString &option : options.options) {
        // "&" would mark a keyboard mnemonic in a button's text.
        auto *button = new QPushButton(QString(option).replace(u'&', QStringLiteral("&&")), this);
        // The name, the accessible name and the answer keep the option as it came: for "Tea &
        // cake" only the button's text becomes "Tea && cake".
        button->setObjectName(QStringLiteral("welcome-option-") + option);
        button->setAccessibleName(option);
        // option is captured by copy because the loop's reference ends before a click can come.
        connect(button, &QPushButton::clicked, this, [this, option] {
            if (m_question)
                m_question->answer(m_bot, m_card, option);
        });
        buttons->addWidget(button);
        m_options.append(button);
    }
    column->addLayout(buttons);

    m_status = new QWidget(this);
    m_status->setObjectName(QStringLiteral("welcome-status"));
    m_statusRow = new QHBoxLayout(m_status);
    m_statusRow->setContentsMargins(0, 0, 0, 0);
    m_statusRow->setSpacing(7);
    column->addWidget(m_status);

    if (question)
        connect(question, &WelcomeQuestion::changed, this, [this](const QString &cardId) {
            if (cardId == m_card.id)
                refresh();
        });
    // Brings the card up to date at once, as an answer may already be on its way when the card is
    // built.
    refresh();
}

void WelcomeQuestionCard::refresh()
{
    const WelcomeQuestion::State state = m_question ? m_question->state(m_card.id) : WelcomeQuestion::State{};
    const bool sending = state.phase == WelcomeQuestion::State::Phase::sending;
    // Buttons are off while an answer is being sent, so it cannot go twice, and also when the
    // question object is gone. After a failure they work again, so the reader can retry.
    for (QPushButton *button : m_options)
        button->setEnabled(!sending && m_question);

    // takeAt only detaches the layout item; its widget remains a child of m_status until deleted,
    // so both are deleted here. A null item ends the loop.
    while (QLayoutItem *item = m_statusRow->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (state.phase == WelcomeQuestion::State::Phase::idle) {
        m_status->hide();
        return;
    }
    // Idle has returned above, so a phase other than sending shows as a warning with the state's
    // own message.
    const StatusIndicator kind = sending ? StatusIndicator::spinner : StatusIndicator::warning;
    const QString text = sending ? QStringLiteral("Sending your answer\u2026") : state.message;
    m_statusRow->addWidget(ConversationParts::indicator(kind, 14, m_status), 0, Qt::AlignTop);
    m_statusRow->addWidget(
        ConversationParts::statusText(text, true, m_status, QStringLiteral("welcome-status-text")), 1);
    m_status->show();
}

} // namespace TarselMac

#include "moc_WelcomeQuestionCard.cpp"
