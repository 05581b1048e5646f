/*
 * A row with two buttons settles one teammate's file conflict, and a shared card object carries
 * the choice out. A click goes from the row to the card's pick, which records the row's id as busy
 * and starts a coroutine that awaits the supplied callback. Each change of the busy id is
 * signalled back to the rows, and a row disables its buttons while that id is its own. Row and
 * card refer to each other weakly, so either may be destroyed while a choice is running.
 */
#include "TarselMac/Sidebar/BotFileConflictSidebarCard.h"

#include "TarselMac/Appearance/ViewInk.h"
#include "TarselMacCore/Sidebar/SidebarCards.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace TarselMac {

using ZuzodozizOrir::BotFileKeep;

BotFileConflictRow::BotFileConflictRow(BotFileConflictSidebarCard *card, QString id, const QString &name,
                                       QWidget *parent)
    : QWidget(parent)
    , m_card(card)
    , m_id(std::move(id))
{
    setObjectName(QStringLiteral("bot-file-conflict-") + m_id);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(14, 4, 10, 4);
    // The list gives the row the height this card needs for the row's width; the card's own minimum (a
    // wrapped text measured narrow) must not make it taller than its row.
    column->setSizeConstraint(QLayout::SetNoConstraint);
    column->setSpacing(6);
    QLabel *sentence = ViewInk::styledLabel(TarselMacCore::SidebarCards::conflictSentence(name),
                                            TextStyle::caption, this, QStringLiteral("sentence"));
    sentence->setWordWrap(true);
    column->addWidget(sentence);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(6);
    m_drive = new QPushButton(QStringLiteral("Drive version"), this);
    m_drive->setObjectName(QStringLiteral("conflict-drive"));
    m_drive->setAccessibleName(TarselMacCore::SidebarCards::driveVersionLabel(name));
    m_drive->setAutoDefault(false);
    m_here = new QPushButton(QStringLiteral("This version"), this);
    m_here->setObjectName(QStringLiteral("conflict-here"));
    m_here->setAccessibleName(TarselMacCore::SidebarCards::thisVersionLabel(name));
    m_here->setAutoDefault(false);
    for (QPushButton *button : {m_drive, m_here}) {
        QFont small = button->font();
        small.setPointSizeF(small.pointSizeF() * 0.9);
        button->setFont(small);
    }
    buttons->addWidget(m_drive);
    buttons->addWidget(m_here);
    buttons->addStretch(1);
    column->addLayout(buttons);
    connect(m_drive, &QPushButton::clicked, this, [this] {
        if (m_card)
            m_card->pick(m_id, BotFileKeep::drive);
    });
    connect(m_here, &QPushButton::clicked, this, [this] {
        if (m_card)
            m_card->pick(m_id, BotFileKeep::here);
    });
    if (m_card)
        connect(m_card, &BotFileConflictSidebarCard::busyChanged, this, &BotFileConflictRow::refresh);
    // Read once at the start too, since a row can be built while the choice for its id is still
    // running.
    refresh();
}

// Without a card the row counts as idle: the buttons stay enabled, and their click handlers then
// do nothing.
void BotFileConflictRow::refresh()
{
    const bool busy = m_card && m_card->busy() == m_id;
    m_drive->setEnabled(!busy);
    m_here->setEnabled(!busy);
}

// Includes the layout's margins; FleetRowDelegate::sizeHint asks for this height, as the row
// reports hasHeightForWidth.
int BotFileConflictRow::heightForWidth(int width) const
{
    return layout()->totalHeightForWidth(width);
}

BotFileConflictSidebarCard::BotFileConflictSidebarCard(Choose choose, QObject *parent)
    : QObject(parent)
    , m_choose(std::move(choose))
{
}

void BotFileConflictSidebarCard::pick(const QString &id, BotFileKeep keep)
{
    setBusy(id);
    pickIn(QPointer(this), m_choose, id, keep);
}

// Static, with parameters taken by value: they live in the coroutine's frame, so the callback, its
// captures and the id outlast a card deleted during the wait, and self then reads as null.
QCoro::Task<> BotFileConflictSidebarCard::pickIn(QPointer<BotFileConflictSidebarCard> self, Choose choose,
                                                 QString id, BotFileKeep keep)
{
    if (choose) {
        auto choosing = choose(id, keep);
        co_await std::move(choosing);
    }
    // Whatever happened: a failed choice leaves the row, and its buttons come back.
    if (self)
        self->setBusy(std::nullopt);
}

void BotFileConflictSidebarCard::setBusy(std::optional<QString> busy)
{
    // An unchanged value sends no signal, so the rows refresh on real changes alone.
    if (busy == m_busy)
        return;
    m_busy = std::move(busy);
    Q_EMIT busyChanged();
}

} // namespace TarselMac

#include "moc_BotFileConflictSidebarCard.cpp"
