/*
 * Builds a question card in its constructor and passes the user's answer to the two callbacks it
 * was given. The question stays fixed, while the explanation starts empty and is filled through
 * setCount, which the constructor calls last and an owner can call again when the number or server
 * name changes. A click neither hides nor deletes the card, so taking it away is up to the
 * callbacks. Both texts wrap, so the height depends on the width and is worked out by the layout.
 */
#include "TarselMac/Sidebar/RosterUploadSidebarCard.h"

#include "TarselMac/Appearance/TextStyle.h"

#include "Platform/PlatformWords.h"
#include "TarselMac/Appearance/TarselAppearance.h"
#include "TarselMac/Appearance/ViewInk.h"
#include "TarselMacCore/Sidebar/SidebarCards.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace TarselMac {

RosterUploadSidebarCard::RosterUploadSidebarCard(qsizetype count, const QString &serverName,
                                                 std::function<void()> accept, std::function<void()> decline,
                                                 QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("roster-upload-card"));
    setAccessibleName(TarselMacCore::SidebarCards::rosterQuestion());
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(14, 4, 10, 4);
    // The list gives the row the height this card needs for the row's width; the card's own minimum (a
    // wrapped text measured narrow) must not make it taller than its row.
    column->setSizeConstraint(QLayout::SetNoConstraint);
    column->setSpacing(6);
    QLabel *question = ViewInk::styledLabel(TarselMacCore::SidebarCards::rosterQuestion(), TextStyle::body,
                                            this, QStringLiteral("question"));
    // QLabel gives out its font as a const reference, so a copy is changed and set back. Only size
    // and weight differ from the body style.
    QFont questionFont = question->font();
    questionFont.setPixelSize(grownPixelSize(12, questionFont));
    questionFont.setWeight(QFont::Medium);
    question->setFont(questionFont);
    question->setWordWrap(true);
    column->addWidget(question);
    m_explanation = ViewInk::styledLabel(QString(), TextStyle::caption, this, QStringLiteral("explanation"));
    m_explanation->setWordWrap(true);
    ViewInk::setInk(m_explanation, TarselAppearance::secondaryInk().resolve(this));
    column->addWidget(m_explanation);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    auto *show = new QPushButton(QStringLiteral("Show them"), this);
    show->setObjectName(QStringLiteral("roster-show"));
    // Inside a QDialog, Return can press an auto-default button. With that off for both buttons,
    // the question is not answered by a Return typed elsewhere.
    show->setDefault(false);
    show->setAutoDefault(false);
    auto *notNow = new QPushButton(QStringLiteral("Not now"), this);
    notNow->setObjectName(QStringLiteral("roster-not-now"));
    notNow->setAccessibleName(
        Platform::PlatformWords::local(QStringLiteral("Not now, keep my bots on this Mac")));
    notNow->setFlat(true);
    notNow->setAutoDefault(false);
    buttons->addWidget(show);
    buttons->addWidget(notNow);
    buttons->addStretch(1);
    column->addLayout(buttons);
    // The callbacks are copied into the connections and called unchecked, so both must be
    // callable; an empty std::function would throw here.
    connect(show, &QPushButton::clicked, this, [accept] { accept(); });
    connect(notNow, &QPushButton::clicked, this, [decline] { decline(); });
    setCount(count, serverName);
}

// A longer text can wrap onto another line, so heightForWidth may give a different answer after
// this call.
void RosterUploadSidebarCard::setCount(qsizetype count, const QString &serverName)
{
    m_explanation->setText(TarselMacCore::SidebarCards::rosterExplanation(count, serverName));
}

int RosterUploadSidebarCard::heightForWidth(int width) const
{
    // The width is the whole card's, margins included: at 200 the texts wrap within 200 - 14 - 10
    // = 176.
    return layout()->totalHeightForWidth(width);
}

} // namespace TarselMac

#include "moc_RosterUploadSidebarCard.cpp"
