/*
 * Edits a room's draft through a RoomSheetModel. Name and goal are copied from the draft once, at
 * construction, and after that flow only from the fields to the model. Membership runs both ways:
 * a checkbox toggles the member in the model, and the model's changed signal brings refresh()
 * round to set the ticks, the "Replies first" label and the enabled state again. Rows are rebuilt
 * only when the list of candidates changes, and two maps keyed by teammate id lead back to each
 * row's checkbox and label.
 */
#include "TarselMac/Rooms/RoomDraftForm.h"

#include "TarselMac/Accessibility/AccessibleControls.h"

#include "TarselMac/Appearance/TarselAppearance.h"
#include "TarselMac/Appearance/ViewInk.h"
#include "TarselMac/Mascot/FlowerView.h"
#include "TarselMacCore/Sidebar/FleetRowSubtitle.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace TarselMac {

using ZuzodozizOrir::Bot;

// The model must not be null here, as the draft is read at once. The later null checks cover a
// model destroyed while the form still lives, when the QPointer clears itself.
RoomDraftForm::RoomDraftForm(TarselMacCore::RoomSheetModel *model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("room-draft-form"));
    const QColor secondary = TarselAppearance::secondaryInk().resolve(this);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 12, 20, 0);
    column->setSpacing(10);

    auto *nameRow = new QHBoxLayout;
    QLabel *nameLabel = ViewInk::styledLabel(QStringLiteral("Name"), TextStyle::body, this);
    nameRow->addWidget(nameLabel);
    m_name = new QLineEdit(model->draft().name, this);
    m_name->setObjectName(QStringLiteral("room-name-field"));
    m_name->setPlaceholderText(QStringLiteral("Launch crew"));
    m_name->setAccessibleName(QStringLiteral("Room name"));
    nameLabel->setBuddy(m_name);
    nameRow->addWidget(m_name, 1);
    column->addLayout(nameRow);

    column->addWidget(ViewInk::styledLabel(QStringLiteral("Shared goal"), TextStyle::body, this));
    m_goal = new QPlainTextEdit(model->draft().goal, this);
    m_goal->setObjectName(QStringLiteral("room-goal-field"));
    m_goal->setAccessibleName(QStringLiteral("Shared goal"));
    m_goal->setMinimumHeight(64);
    m_goal->setMaximumHeight(110);
    // Tab leaves the editor for the next control instead of typing a tab character, so the form
    // can be walked by keyboard.
    m_goal->setTabChangesFocus(true);
    column->addWidget(m_goal);
    QLabel *goalNote =
        ViewInk::styledLabel(QStringLiteral("Optional. Every member reads this before replying in the room."),
                             TextStyle::caption, this);
    goalNote->setWordWrap(true);
    ViewInk::setInk(goalNote, secondary);
    column->addWidget(goalNote);

    QLabel *membersHeader = ViewInk::styledLabel(QStringLiteral("Members"), TextStyle::headline, this);
    column->addWidget(membersHeader);
    m_members = new QWidget(this);
    m_members->setObjectName(QStringLiteral("room-members"));
    m_members->setAccessibleName(QStringLiteral("Members"));
    m_memberRows = new QVBoxLayout(m_members);
    m_memberRows->setContentsMargins(0, 0, 0, 0);
    m_memberRows->setSpacing(6);
    column->addWidget(m_members);
    m_lockedNote = ViewInk::styledLabel(QStringLiteral("Agent-to-agent channels keep their two members."),
                                        TextStyle::caption, this, QStringLiteral("room-members-locked"));
    ViewInk::setInk(m_lockedNote, secondary);
    column->addWidget(m_lockedNote);
    column->addStretch(1);

    connect(m_name, &QLineEdit::textEdited, this, [this](const QString &text) {
        if (m_model)
            m_model->setName(text);
    });
    // Unlike textEdited, textChanged also fires when code sets the text. The draft's goal went in
    // through the constructor before this connection, so filling the field does not write back to
    // the model.
    connect(m_goal, &QPlainTextEdit::textChanged, this, [this] {
        if (m_model)
            m_model->setGoal(m_goal->toPlainText());
    });
    connect(model, &TarselMacCore::RoomSheetModel::changed, this, &RoomDraftForm::refresh);
    refresh();
}

// An id without a row yields null, the default value of a pointer in the map.
QCheckBox *RoomDraftForm::memberBox(const QString &botId) const
{
    return m_boxes.value(botId);
}

std::optional<QString> RoomDraftForm::repliesFirst() const
{
    // isHidden() tells whether the label itself was hidden, while isVisible() would be false for
    // all of them until the sheet is on screen. At most one label passes, because refresh() shows
    // only that of the draft's first member.
    for (auto it = m_firstLabels.cbegin(); it != m_firstLabels.cend(); ++it) {
        if (!it.value()->isHidden())
            return it.key();
    }
    return std::nullopt;
}

// Runs once at construction and again on each change of the model. The rows are settled first,
// because the second half walks the maps that the rebuild fills.
void RoomDraftForm::refresh()
{
    if (!m_model)
        return;
    const QList<Bot> candidates = m_model->candidates();
    QStringList ids;
    for (const Bot &bot : candidates)
        ids.append(bot.id);
    // The comparison covers ids and their order. Ticking a box while the candidates stay [a, b]
    // keeps the rows, and with them the keyboard focus; a change to [a, b, c] or [b, a] replaces
    // them all.
    if (ids != m_shownIds) {
        // The offered teammates changed: their rows are made again.
        m_shownIds = ids;
        // takeAt() hands the layout item to the caller, and deleting the item does not delete its
        // widget, so both need a delete. The checkbox and labels are children of the row widget
        // and go with it.
        while (QLayoutItem *item = m_memberRows->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        // The maps still point at the checkboxes and labels just deleted, so they are emptied
        // before new rows go in.
        m_boxes.clear();
        m_firstLabels.clear();
        const QColor secondary = TarselAppearance::secondaryInk().resolve(this);
        for (const Bot &bot : candidates) {
            auto *row = new QWidget(m_members);
            auto *layout = new QHBoxLayout(row);
            layout->setContentsMargins(0, 0, 0, 0);
            layout->setSpacing(8);
            auto *box = new QCheckBox(row);
            box->setObjectName(QStringLiteral("room-member-") + bot.id);
            box->setAccessibleName(bot.name);
            layout->addWidget(box);
            auto *flower = new FlowerView(bot.color, false, -4, row);
            flower->setFixedSize(20, 20);
            layout->addWidget(flower);
            auto *texts = new QVBoxLayout;
            texts->setSpacing(0);
            texts->addWidget(ViewInk::styledLabel(bot.name, TextStyle::body, row));
            const QString detail = TarselMacCore::sidebarDetail(bot);
            if (!detail.isEmpty()) {
                QLabel *detailLabel = ViewInk::styledLabel(detail, TextStyle::caption, row);
                ViewInk::setInk(detailLabel, secondary);
                texts->addWidget(detailLabel);
            }
            layout->addLayout(texts, 1);
            QLabel *first = ViewInk::styledLabel(QStringLiteral("Replies first"), TextStyle::caption2, row,
                                                 QStringLiteral("replies-first"));
            ViewInk::setInk(first, secondary);
            layout->addWidget(first);
            // The callbacks outlive this loop and its list, so they capture their own copy of the
            // id rather than the loop's reference.
            const QString id = bot.id;
            // The first callback reads membership from the draft. The second ignores the bool it
            // gets, as toggleMember() takes the id alone, so the draft stays the one record of who
            // is in.
            AccessibleControls::onToggled(
                box, this, [this, id] { return m_model && m_model->draft().contains(id); },
                [this, id](bool) {
                    if (m_model)
                        m_model->toggleMember(id);
                });
            m_boxes.insert(id, box);
            m_firstLabels.insert(id, first);
            m_memberRows->addWidget(row);
        }
    }
    const TarselMacCore::RoomDraft &draft = m_model->draft();
    const bool locked = m_model->membersLocked();
    // Each box is brought in line with the draft, whether its row is new or kept. With memberIds
    // [b, a], both are ticked and only b says "Replies first", even if a's row stands above it. An
    // empty draft shows the label nowhere, and isEmpty() must be tested before first(), which
    // needs a non-empty list.
    for (auto it = m_boxes.cbegin(); it != m_boxes.cend(); ++it) {
        it.value()->setChecked(draft.contains(it.key()));
        it.value()->setEnabled(!locked);
        m_firstLabels.value(it.key())->setVisible(!draft.memberIds.isEmpty() &&
                                                  draft.memberIds.first() == it.key());
    }
    m_lockedNote->setVisible(locked);
    // This switches the whole form, name and goal included, whereas the lock above covers the
    // checkboxes only. Qt remembers a child's own disabled state, so enabling the form again does
    // not unlock the members.
    setEnabled(!m_model->formDisabled());
}

} // namespace TarselMac

#include "moc_RoomDraftForm.cpp"
