/*
 * Builds a modal dialog over the demo model's plan, with one row per block holding a check box and
 * a start field. Edits go straight to the model, and its planChanged signal leads back to
 * refresh(), which brings the widgets and the approve button in line with the plan. The two hashes
 * tie each widget to its block's id. The outcome goes out through the m_writeApproved callback:
 * false when the sheet is shown, true on approval.
 */
#include "TarselMac/Demo/ReviewSheet.h"

#include "TarselMac/Accessibility/AccessibleControls.h"
#include "TarselMac/Appearance/PageKit.h"

#include "TarselMac/Appearance/TarselAppearance.h"
#include "TarselMac/Appearance/TextStyle.h"
#include "TarselMac/Appearance/ViewInk.h"
#include "TarselMacCore/Demo/PrototypeModel.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

namespace TarselMac {

using TarselMacCore::PlanBlock;
using TarselMacCore::PrototypeModel;

namespace {

// A linear search that returns a pointer into the list it was given, or nullptr when no block has
// the id. The pointer must not be kept past a change to that list, so callers look the block up
// again each time.
const PlanBlock *blockWithId(const QList<PlanBlock> &plan, int id)
{
    for (const PlanBlock &block : plan) {
        if (block.id == id)
            return &block;
    }
    return nullptr;
}

} // namespace

// Rows are made once, from the plan as it stands now; refresh() updates them but adds none for a
// block that appears later. writeApproved must hold a callable, because it is called without a
// check.
ReviewSheet::ReviewSheet(PrototypeModel *model, WriteApproved writeApproved, QWidget *parent)
    : QDialog(parent)
    , m_model(model)
    , m_writeApproved(std::move(writeApproved))
{
    setObjectName(QStringLiteral("review-sheet"));
    setWindowTitle(QStringLiteral("Review draft"));
    setAccessibleName(QStringLiteral("Review the sample plan"));
    setWindowModality(Qt::WindowModal);
    setFixedWidth(grownWithFont(sheetWidth, font()));

    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(22, 22, 22, 22);
    stack->setSpacing(14);

    stack->addLayout(titleRow());
    stack->addWidget(
        PageKit::fadedLabel(QStringLiteral("Review three suggested blocks for your sample calendar. Change a "
                                           "start time or leave a block out."),
                            TextStyle::callout, this));
    for (const PlanBlock &block : m_model->plan())
        stack->addLayout(blockRow(block));
    stack->addWidget(PageKit::fadedLabel(
        QStringLiteral("Prototype: approval changes this preview only. No real calendar is connected."),
        TextStyle::caption2, this));
    stack->addLayout(buttonRow());
    connect(m_model, &PrototypeModel::planChanged, this, &ReviewSheet::refresh);
    // Has to come after buttonRow(), which creates the m_approve button that refresh() enables or
    // disables.
    refresh();
}

// The title with the close button.
QHBoxLayout *ReviewSheet::titleRow()
{
    auto *titleRow = new QHBoxLayout;
    QLabel *title = ViewInk::styledLabel(QStringLiteral("A plan, with your say."), TextStyle::title3, this,
                                         QStringLiteral("review-title"));
    QFont medium = title->font();
    medium.setWeight(QFont::Medium);
    title->setFont(medium);
    titleRow->addWidget(title);
    titleRow->addStretch(1);
    auto *close = new QToolButton(this);
    close->setObjectName(QStringLiteral("review-close"));
    close->setAutoRaise(true);
    ViewInk::setSymbol(close, QStringLiteral("xmark.circle.fill"),
                       ViewInk::hierarchical(this, ViewInk::Level::secondary), 16);
    close->setAccessibleName(QStringLiteral("Close"));
    close->setToolTip(QStringLiteral("Close"));
    close->setFocusPolicy(Qt::TabFocus);
    // Closing here and "Keep as draft" both end in reject(), which leaves the approved flag at the
    // false written when the sheet was shown.
    connect(close, &QToolButton::clicked, this, &QDialog::reject);
    titleRow->addWidget(close);

    return titleRow;
}

// A block of the plan: whether it is kept, its title and length, and its start time.
QHBoxLayout *ReviewSheet::blockRow(const PlanBlock &block)
{
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 6, 0, 6);
    row->setSpacing(10);
    auto *include = new QCheckBox(this);
    include->setObjectName(QStringLiteral("include-%1").arg(block.id));
    include->setAccessibleName(QStringLiteral("Include ") + block.title);
    // The stored flag is flipped when the box comes to differ from it.
    AccessibleControls::onToggled(
        include, this,
        [this, id = block.id] {
            // Captures the id and not the block, whose reference is only good while the row is
            // being built. A block that has left the plan reads as not included.
            const PlanBlock *shown = blockWithId(m_model->plan(), id);
            return shown && shown->included;
        },
        [this, id = block.id](bool) { m_model->toggleBlock(id); });
    // Kept under the block's id, which is how refresh() and includeBox() find the box again.
    m_include.insert(block.id, include);
    row->addWidget(include);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(ViewInk::styledLabel(block.title, TextStyle::callout, this));
    texts->addWidget(
        PageKit::fadedLabel(QStringLiteral("%1 minutes · Personal calendar · Sample").arg(block.minutes),
                            TextStyle::caption2, this));
    row->addLayout(texts);
    row->addStretch(1);

    auto *start = new QLineEdit(block.start, this);
    start->setObjectName(QStringLiteral("start-%1").arg(block.id));
    start->setAccessibleName(QStringLiteral("Start time for ") + block.title);
    start->setFixedWidth(grownWithFont(78, start->font()));
    // Free text: whatever the field holds after each edit is the block's start, the empty text too.
    connect(start, &QLineEdit::textEdited, this,
            [this, id = block.id](const QString &text) { m_model->setBlockTime(id, text); });
    m_start.insert(block.id, start);
    row->addWidget(start);

    return row;
}

// "Keep as draft" and "Approve sample plan".
QHBoxLayout *ReviewSheet::buttonRow()
{
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *keep = new QPushButton(QStringLiteral("Keep as draft"), this);
    keep->setObjectName(QStringLiteral("keep-draft"));
    keep->setAccessibleName(keep->text());
    // Push buttons in a dialog are auto-default unless told otherwise. With that off, this button
    // does not become the default when focused, and Enter stays with the approve button.
    keep->setAutoDefault(false);
    connect(keep, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(keep);
    m_approve = new QPushButton(QStringLiteral("Approve sample plan"), this);
    m_approve->setObjectName(QStringLiteral("approve-plan"));
    m_approve->setAccessibleName(m_approve->text());
    m_approve->setDefault(true);
    QPalette prominent = m_approve->palette();
    prominent.setColor(QPalette::Button, TarselAppearance::accent().resolve(this));
    prominent.setColor(QPalette::ButtonText, TarselAppearance::accentInk().resolve(this));
    m_approve->setPalette(prominent);
    // The flag is written before accept(), so whatever reacts to the dialog's accepted signal
    // already finds it true.
    connect(m_approve, &QPushButton::clicked, this, [this] {
        m_writeApproved(true);
        accept();
    });
    buttons->addWidget(m_approve);

    return buttons;
}

// Showing the sheet withdraws an earlier approval: the flag turns false here and becomes true
// again only through the approve button.
void ReviewSheet::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    m_writeApproved(false);
}

// Runs once from the constructor and then on each planChanged, including changes that came from
// this sheet's own widgets.
void ReviewSheet::refresh()
{
    const QList<PlanBlock> &plan = m_model->plan();
    for (auto it = m_include.cbegin(); it != m_include.cend(); ++it) {
        const PlanBlock *block = blockWithId(plan, it.key());
        // A box changed here ends up equal to the stored flag, so its toggle handler finds no
        // difference and does not flip the flag back. A missing block gives false on both sides.
        it.value()->setChecked(block && block->included);
    }
    // setText() does not emit textEdited, so text written here is not sent back to the model as an
    // edit. A field whose block is gone keeps its last text.
    for (auto it = m_start.cbegin(); it != m_start.cend(); ++it) {
        const PlanBlock *block = blockWithId(plan, it.key());
        // The field being typed in already shows the text; setting it again would move the cursor.
        if (block && it.value()->text() != block->start)
            it.value()->setText(block->start);
    }
    // With no block ticked the count is 0 and there is nothing to approve; ticking one makes it 1
    // and enables the button again.
    m_approve->setEnabled(m_model->includedBlockCount() > 0);
}

} // namespace TarselMac

#include "moc_ReviewSheet.cpp"
