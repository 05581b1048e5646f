/*
 * Shows who a conversation is with: a flower or group symbol, a name, a status line, and buttons
 * for a teammate's tools or a room's actions. update() is the entry point for each new choice; it
 * stores the choice, swaps the identity if its look changed, and calls refreshTools(). That method
 * also runs when the header is shown, because the form of the buttons depends on the parent
 * widgets. Both rebuild only on a difference, so frequent updates leave existing widgets in place.
 */
#include "TarselMac/Conversation/ConversationHeader.h"

#include "TarselMac/Appearance/TarselAppearance.h"
#include "TarselMac/Appearance/ViewInk.h"
#include "TarselMac/Mascot/FlowerView.h"
#include "TarselMac/Rooms/RoomHeaderActions.h"
#include "TarselMacCore/LiveSession/LiveSessionModel.h"
#include "TarselMacCore/Worktree/WorktreeReview.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace TarselMac {

using TarselMacCore::ConversationChoice;
using TarselMacCore::TeammateTool;

namespace {

// Whether the view sits in the three-pane workbench (the shell marks its content).
bool inWorkbench(const QWidget *widget)
{
    // The search starts at the widget itself and the nearest ancestor with the property decides,
    // even when its value is false. Without such an ancestor the answer is false.
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        const QVariant value = w->property("workbenchLayout");
        if (value.isValid())
            return value.toBool();
    }
    return false;
}

} // namespace

// Signed-in is a question asked anew on each call, not a value taken now, so a later sign-in shows
// at the next refresh. A destroyed session counts as signed out.
ConversationHeaderLinks ConversationHeaderLinks::of(TarselMacCore::LiveSessionModel *live)
{
    if (!live)
        return {};
    QPointer<TarselMacCore::LiveSessionModel> session(live);
    return {[session] { return session && session->account().has_value(); },
            TarselMacCore::RoomLinks::of(live)};
}

// update() comes last because it writes to the labels and reaches the tools through the layout of
// m_tools, which must exist by then. The identity is not made here; update() inserts it in front.
ConversationHeader::ConversationHeader(const ConversationChoice &choice, ConversationHeaderLinks links,
                                       QSet<TeammateTool> openable, QWidget *parent)
    : QWidget(parent)
    , m_links(std::move(links))
    , m_openable(std::move(openable))
{
    setObjectName(QStringLiteral("conversation-header"));
    setMinimumHeight(56);
    m_row = new QHBoxLayout(this);
    m_row->setContentsMargins(16, 0, 16, 0);
    m_row->setSpacing(10);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(1);
    m_name = ViewInk::styledLabel(QString(), TextStyle::headline, this, QStringLiteral("name"));
    texts->addWidget(m_name);
    m_status = ViewInk::styledLabel(QString(), TextStyle::caption, this, QStringLiteral("status"));
    ViewInk::setInk(m_status, TarselAppearance::secondaryInk().resolve(this));
    texts->addWidget(m_status);
    m_name->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Ignoring the width hint lets a long status be cut off instead of forcing the header wider.
    m_status->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    m_row->addLayout(texts, 1);
    m_row->setAlignment(texts, Qt::AlignVCenter);
    m_tools = new QWidget(this);
    m_tools->setObjectName(QStringLiteral("teammate-tools"));
    auto *toolsLayout = new QHBoxLayout(m_tools);
    toolsLayout->setContentsMargins(0, 0, 0, 0);
    toolsLayout->setSpacing(6);
    m_row->addWidget(m_tools);
    update(choice);
}

void ConversationHeader::update(const ConversationChoice &choice)
{
    m_choice = choice;
    const bool teammate = choice.kind == ConversationChoice::Kind::teammate;
    // The identity is replaced only when its look changes: a flower is drawn once for a colour and state.
    const std::pair<QString, bool> look =
        teammate ? std::pair{choice.bot.color, choice.bot.busy == true} : std::pair{QString(), false};
    // A teammate turning from idle to busy changes the pair and gets a new flower, while a new
    // name alone keeps it. Rooms have no look, so going from one room to another compares empty
    // with empty and keeps the symbol.
    if (!m_identity || m_flowerLook != (teammate ? std::optional(look) : std::nullopt)) {
        // Deleting the widget also takes it out of the row, so the new one inserted at 0 is again
        // the first.
        delete m_identity;
        if (teammate) {
            m_identity = new FlowerView(choice.bot.color, choice.bot.busy == true, -4, this);
            m_flowerLook = look;
        } else {
            m_identity = ViewInk::symbolLabel(QStringLiteral("person.3"),
                                              TarselAppearance::secondaryInk().resolve(this), 22, this);
            m_flowerLook.reset();
        }
        m_identity->setObjectName(QStringLiteral("identity"));
        m_identity->setFixedSize(28, 28);
        m_row->insertWidget(0, m_identity);
    }
    m_name->setText(teammate ? choice.bot.name : choice.room.name);
    const ZuzodozizOrir::Fleet fleet =
        m_links.rooms.fleet ? m_links.rooms.fleet->fleet() : ZuzodozizOrir::Fleet{};
    m_status->setText(teammate ? TarselMacCore::ConversationRules::teammateStatusLine(choice.bot)
                               : RoomHeaderActions::summary(choice.room, fleet));
    refreshTools(choice);
    const bool room = choice.kind == ConversationChoice::Kind::room;
    // The room actions are created at the first room and then kept: hidden for a teammate, and
    // pointed at the new room when one is chosen again.
    if (room && !m_roomActions) {
        m_roomActions = new RoomHeaderActions(m_links.rooms, choice.room, this);
        m_row->addWidget(m_roomActions);
    }
    if (m_roomActions) {
        m_roomActions->setVisible(room);
        if (room)
            m_roomActions->setRoom(choice.room);
    }
}

// A room yields an empty list, which clears and hides the tools. For a teammate, a missing
// signedIn link counts as signed out.
void ConversationHeader::refreshTools(const ConversationChoice &choice)
{
    const bool teammate = choice.kind == ConversationChoice::Kind::teammate;
    const QList<TarselMacCore::TeammateToolButton> tools =
        teammate
            ? TarselMacCore::TeammateTools::buttons(choice.bot, m_links.signedIn && m_links.signedIn(),
                                                    TarselMacCore::activeTaskWorktree(choice.bot).has_value(),
                                                    m_openable)
            : QList<TarselMacCore::TeammateToolButton>{};
    const bool iconOnly = inWorkbench(this);
    // The form is compared as well as the list: moving the header into the workbench can change
    // the buttons though the tools are the same.
    if (tools == m_toolsShown && iconOnly == m_toolsIconOnly)
        return;
    m_toolsShown = tools;
    m_toolsIconOnly = iconOnly;
    QLayout *layout = m_tools->layout();
    while (QLayoutItem *item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const TarselMacCore::TeammateToolButton &tool : tools) {
        auto *button = new QPushButton(m_tools);
        button->setObjectName(tool.identifier);
        button->setAccessibleName(tool.title);
        button->setToolTip(tool.help);
        ViewInk::setPaletteSymbol(button, tool.symbol);
        button->setAutoDefault(false);
        // The text is left out only if the header is in the workbench and the tool allows it. The
        // accessible name and the tooltip, set above, still identify a button that has just a
        // symbol.
        if (!(iconOnly && tool.iconOnlyInWorkbench))
            button->setText(tool.title);
        const TeammateTool kind = tool.tool;
        // The bot is read from m_choice at the click. Buttons survive updates that leave the list
        // equal, so a bot captured here could be outdated.
        connect(button, &QPushButton::clicked, this,
                [this, kind] { Q_EMIT toolRequested(kind, m_choice.bot); });
        layout->addWidget(button);
    }
    m_tools->setVisible(!tools.isEmpty());
}

// Gives the buttons in the order shown. The pointers hold only until refreshTools() rebuilds the
// row, which deletes the buttons.
QList<QPushButton *> ConversationHeader::toolButtons() const
{
    QList<QPushButton *> buttons;
    for (int i = 0; i < m_tools->layout()->count(); ++i) {
        if (auto *button = qobject_cast<QPushButton *>(m_tools->layout()->itemAt(i)->widget()))
            buttons.append(button);
    }
    return buttons;
}

void ConversationHeader::showEvent(QShowEvent *event)
{
    // Where the header sits decides the buttons' form: it is known once the header is placed and shown.
    refreshTools(m_choice);
    QWidget::showEvent(event);
}

// The colour is resolved at each paint, so the background follows a changed appearance at the next
// repaint.
void ConversationHeader::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), TarselAppearance::canvas().resolve(this));
}

} // namespace TarselMac

#include "moc_ConversationHeader.cpp"
