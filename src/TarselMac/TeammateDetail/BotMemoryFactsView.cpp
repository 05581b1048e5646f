/*
 * Displays and edits a bot's memory: a profile text, a searchable list of facts, and the forgotten
 * facts that can be restored. The view holds little state of its own, namely the profile draft,
 * the selected tab and the typed text; the rest is read from a MemoryFactsModel in refresh(),
 * which runs after each change. Row buttons are painted by a delegate, and mouse clicks and
 * assistive tools both go through its press(). Writes run as coroutines that may outlast the view,
 * so they hold guarded pointers and check them before touching a widget or calling the owner's
 * change callback.
 */
#include "TarselMac/TeammateDetail/BotMemoryFactsView.h"

#include "TarselMac/Accessibility/AccessibleControls.h"
#include "TarselMac/Accessibility/AccessibleRowButtons.h"
#include "TarselMac/Appearance/TarselAppearance.h"
#include "TarselMac/Appearance/ViewInk.h"
#include "TarselMac/TeammateDetail/TeammateDetailParts.h"
#include "TarselMacCore/Dates/LocaleDateText.h"
#include "TarselMacCore/TeammateMemory/MemoryFactsLists.h"
#include "ZuzodozizOrir/Text/UnicodeText.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>

namespace TarselMac {

using namespace TarselMacCore;
using namespace TeammateDetailParts;

namespace {

// Space in pixels inside a row's edges. Size, painting and hit testing share it, so they stay in
// agreement.
constexpr int padding = 6;
constexpr int buttonGap = 6;

QString separator()
{
    return QStringLiteral(" \u00B7 ");
}

// The painted buttons of a list's rows as named buttons of their own for assistive tools, where they are
// drawn. Installed before the list is named or shown, so the first accessible tree asked for is this one.
void exposeRowButtons(QListView *list)
{
    // The delegate is looked up at each use, not captured, because addLists() calls this function
    // before it sets the delegate on the list.
    const auto delegate = [list] { return qobject_cast<FactRowDelegate *>(list->itemDelegate()); };
    AccessibleRowButtons::install(list, {[list, delegate](const QModelIndex &row) {
                                             QList<std::pair<QString, QRect>> named;
                                             const FactRowDelegate *painter = delegate();
                                             if (!painter)
                                                 return named;
                                             // visualRect() gives the row in the same viewport
                                             // coordinates the delegate paints in, so the reported
                                             // button areas match what is on screen.
                                             const QRect painted = list->visualRect(row);
                                             const QFontMetrics metrics(list->font());
                                             // Each button names its fact: "Forget" read alone does not say
                                             // which one goes.
                                             const QString fact = row.data(Qt::AccessibleTextRole).toString();
                                             // The result is a name such as Forget “Prefers short
                                             // answers”. The position in this list is the button
                                             // number handed back when the button is activated, so
                                             // the order must be that of the delegate's buttons.
                                             for (int i = 0; i < painter->buttons().size(); ++i)
                                                 named.append({painter->buttons().at(i) +
                                                                   QStringLiteral(" \u201C") + fact +
                                                                   QStringLiteral("\u201D"),
                                                               painter->buttonRect(painted, i, metrics)});
                                             return named;
                                         },
                                         [delegate](const QModelIndex &row, int which) {
                                             // Activation goes through press(), so a disabled
                                             // button does nothing for assistive tools either, and
                                             // an enabled one emits the same signal as a click.
                                             if (FactRowDelegate *painter = delegate())
                                                 painter->press(row.row(), which);
                                         }});
}

} // namespace

// ---- the painted rows ----

FactRowDelegate::FactRowDelegate(QStringList buttons, bool captionUnder, Caption caption, QObject *parent)
    : QStyledItemDelegate(parent)
    , m_buttons(std::move(buttons))
    , m_enabled(m_buttons.size(), true)
    , m_captionUnder(captionUnder)
    , m_caption(std::move(caption))
{
}

// Takes one flag per button, in button order. A position without a flag counts as enabled. Nothing
// is repainted here; the caller has to update the list, as refresh() does.
void FactRowDelegate::setEnabledButtons(QList<bool> enabled)
{
    m_enabled = std::move(enabled);
}

// Places the buttons from the right edge leftwards, ending with the one asked for. In a row
// covering x 0 to 399, with text widths of 24 and 40, button 1 is 56 wide and covers 338 to 393;
// button 0 is 40 wide and covers 292 to 331, leaving the gap of 6. A number past the last button
// gives an empty rectangle.
QRect FactRowDelegate::buttonRect(const QRect &row, int which, const QFontMetrics &metrics) const
{
    int right = row.right() - padding;
    QRect rect;
    for (int i = int(m_buttons.size()) - 1; i >= which; --i) {
        const int width = metrics.horizontalAdvance(m_buttons[i]) + 16;
        // QRect::right() is the last pixel inside the rectangle, hence the + 1. The height is the
        // font height plus 8, centred in the row.
        rect = QRect(right - width + 1, row.top() + (row.height() - (metrics.height() + 8)) / 2, width,
                     metrics.height() + 8);
        right -= width + buttonGap;
    }
    return rect;
}

// The taller of the text and the buttons decides the height. With a body height and line of 16 and
// a caption line of 13, a caption below gives 16 + 2 + 13 = 31 against 24 for the button, so 43
// with padding; without it the button wins and the row is 36.
QSize FactRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    const QFontMetrics body(option.font);
    const QFontMetrics caption(textStyleFont(TextStyle::caption, option.font));
    const int textHeight =
        m_captionUnder ? body.lineSpacing() + 2 + caption.lineSpacing() : body.lineSpacing();
    return {option.rect.width(), std::max(textHeight, body.height() + 8) + padding * 2};
}

// Space is handed out from the right: buttons first, then a caption on the same line, and the fact
// gets what remains. A narrow list therefore shortens the fact and keeps the buttons whole.
void FactRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                            const QModelIndex &index) const
{
    painter->save();
    const auto *view = option.widget;
    const QFontMetrics body(option.font);
    const QFont captionFont = textStyleFont(TextStyle::caption, option.font);
    const QFontMetrics caption(captionFont);
    const QColor secondary = TarselAppearance::secondaryInk().resolve(view);
    const QRect firstButton = buttonRect(option.rect, 0, body);
    int textRight = firstButton.left() - 10;
    const QString captionText = m_caption(index);
    // A caption beside the text takes its full width. If the first button starts at 292 and the
    // caption is 50 wide, the caption covers the 50 pixels up to 282, and the text has to end by
    // 222.
    if (!m_captionUnder) {
        const int captionWidth = caption.horizontalAdvance(captionText);
        painter->setFont(captionFont);
        painter->setPen(secondary);
        const QRect captionRect(textRight - captionWidth, option.rect.top(), captionWidth,
                                option.rect.height());
        painter->drawText(captionRect, Qt::AlignRight | Qt::AlignVCenter, captionText);
        textRight = captionRect.left() - 10;
    }
    const QRect textArea(option.rect.left() + padding, option.rect.top() + padding,
                         textRight - option.rect.left() - padding, option.rect.height() - padding * 2);
    painter->setFont(option.font);
    painter->setPen(option.palette.text().color());
    const QString text = index.data(MemoryFactsList::TextRole).toString();
    // With the caption below, both lines share the full width left of the buttons, and each is
    // elided on its own.
    if (m_captionUnder) {
        painter->drawText(QRect(textArea.left(), textArea.top(), textArea.width(), body.lineSpacing()),
                          Qt::AlignLeft | Qt::AlignTop,
                          body.elidedText(text, Qt::ElideRight, textArea.width()));
        painter->setFont(captionFont);
        painter->setPen(secondary);
        painter->drawText(QRect(textArea.left(), textArea.top() + body.lineSpacing() + 2, textArea.width(),
                                caption.lineSpacing()),
                          Qt::AlignLeft | Qt::AlignTop,
                          caption.elidedText(captionText, Qt::ElideRight, textArea.width()));
    } else {
        painter->drawText(textArea, Qt::AlignLeft | Qt::AlignVCenter,
                          body.elidedText(text, Qt::ElideRight, textArea.width()));
    }
    // The buttons are drawn through the application's style without any button widgets, so a long
    // list costs no extra widgets and the buttons still follow the platform's look.
    QStyleOptionButton button;
    button.fontMetrics = body;
    for (int i = 0; i < m_buttons.size(); ++i) {
        // This is the rectangle that editorEvent() tests clicks against. Drawing a button anywhere
        // else would make it miss its clicks.
        button.rect = buttonRect(option.rect, i, body);
        button.text = m_buttons[i];
        button.state =
            QStyle::State_Raised | (m_enabled.value(i, true) ? QStyle::State_Enabled : QStyle::State_None);
        button.features = QStyleOptionButton::Flat;
        button.palette = option.palette;
        QApplication::style()->drawControl(QStyle::CE_PushButton, &button, painter, view);
    }
    painter->restore();
}

// The single gate for the row buttons: a number out of range or a disabled button is ignored
// without a signal.
void FactRowDelegate::press(int row, int which)
{
    if (which >= 0 && which < m_buttons.size() && m_enabled.value(which, true))
        Q_EMIT buttonClicked(row, which);
}

// Turns a released left button over a painted button into a press. A release anywhere else returns
// false, so the list goes on with its normal handling.
bool FactRowDelegate::editorEvent(QEvent *event, QAbstractItemModel *, const QStyleOptionViewItem &option,
                                  const QModelIndex &index)
{
    if (event->type() != QEvent::MouseButtonRelease)
        return false;
    const auto *mouse = static_cast<QMouseEvent *>(event);
    if (mouse->button() != Qt::LeftButton)
        return false;
    // The same font metrics as in paint() are needed here, because button widths depend on the
    // text width.
    const QFontMetrics body(option.font);
    for (int i = 0; i < m_buttons.size(); ++i) {
        if (buttonRect(option.rect, i, body).contains(mouse->position().toPoint())) {
            press(index.row(), i);
            // The event counts as handled even when the button is disabled and press() emitted
            // nothing.
            return true;
        }
    }
    return false;
}

// ---- the edit sheet ----

FactEditSheet::FactEditSheet(const MemoryFact &fact, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("fact-edit-sheet"));
    setWindowTitle(QStringLiteral("Edit fact"));
    // Blocks input to the parent's window while the sheet is open, but leaves the application's
    // other windows usable.
    setWindowModality(Qt::WindowModal);
    setMinimumWidth(420);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(10);
    column->addWidget(
        label(QStringLiteral("Edit fact"), TextStyle::headline, this, QStringLiteral("fact-edit-title")));
    // A fact without a learned day gets the shorter sentence, so no empty date appears.
    const QString note = fact.learned ? u"Learned " + BotMemoryFactsView::dayText(*fact.learned) +
                                            u". The old wording is kept for 30 days."
                                      : QStringLiteral("The old wording is kept for 30 days.");
    QLabel *noteLabel = label(note, TextStyle::caption, this, QStringLiteral("fact-edit-note"),
                              TarselAppearance::secondaryInk().resolve(parent));
    noteLabel->setWordWrap(true);
    column->addWidget(noteLabel);
    m_field = new QLineEdit(fact.text, this);
    m_field->setObjectName(QStringLiteral("fact-edit-field"));
    m_field->setPlaceholderText(QStringLiteral("Fact"));
    m_field->setAccessibleName(QStringLiteral("Fact"));
    column->addWidget(m_field);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    QPushButton *cancel = button(QStringLiteral("Cancel"), QStringLiteral("fact-edit-cancel"), this);
    QPushButton *save = button(QStringLiteral("Save"), QStringLiteral("fact-edit-save"), this);
    // Makes Enter in the text field save the sheet.
    save->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(save);
    column->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // The sheet writes nothing itself. Accepting it emits accepted, and openEdit() then reads the
    // field and starts the edit; rejecting it drops the text.
    connect(save, &QPushButton::clicked, this, &QDialog::accept);
}

// ---- the view ----

QString BotMemoryFactsView::dayText(const QString &day)
{
    // A day that cannot be read as a date is returned unchanged, so the user sees the stored text
    // and not a blank.
    const std::optional<QDate> date = LocaleDateText::readDay(day);
    return date ? LocaleDateText::calendarDay(*date) : day;
}

// Builds the sections from top to bottom, and that order is also their order on screen.
// wireControls() needs the delegates and fields that the earlier steps create, and refresh() comes
// last because it writes to nearly all of them.
BotMemoryFactsView::BotMemoryFactsView(MemoryFactsModel *model, std::function<void()> onChanged,
                                       QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_onChanged(std::move(onChanged))
{
    setObjectName(QStringLiteral("memory-facts"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    addNotices(column);
    addProfile(column);
    addSearch(column);
    addLists(column);
    addNewFact(column);
    wireControls();
    refresh();
}

// The store's refusal and its notice, with "Undo".
void BotMemoryFactsView::addNotices(QVBoxLayout *column)
{
    m_refusal = new MessageRow(QStringLiteral("memory-refusal"), this);
    // The alpha of 26 out of 255 makes a tint of about ten per cent, faint enough for the red text
    // to stay readable on it.
    m_refusal->setFill(QColor(255, 59, 48, 26));
    ViewInk::setInk(m_refusal->text(), QColor::fromRgba(systemRed));
    column->addWidget(m_refusal);
    m_notice = new MessageRow(QStringLiteral("memory-facts-notice"), this);
    // Undo sits inside the notice row, so it can be seen only while that row is.
    m_undo = button(QStringLiteral("Undo"), QStringLiteral("memory-undo"), m_notice);
    m_undo->setToolTip(QStringLiteral("Undo (Ctrl+Z)"));
    m_notice->insertButton(m_undo);
    column->addWidget(m_notice);
}

// The profile that loads into every turn: shown, or edited in place.
void BotMemoryFactsView::addProfile(QVBoxLayout *column)
{
    // The widgets for reading and for editing the profile are all created here and live in the
    // same layout. refresh() shows one set and hides the other, depending on whether a draft
    // exists.
    const QColor secondary = TarselAppearance::secondaryInk().resolve(this);
    auto *profileHeader = new QHBoxLayout;
    auto *profileTitles = new QVBoxLayout;
    profileTitles->setSpacing(2);
    profileTitles->addWidget(
        label(QStringLiteral("Profile"), TextStyle::headline, this, QStringLiteral("profile-title")));
    QLabel *profileSubtitle =
        label(QStringLiteral("Loads into every turn. Facts and topic notes are searched when needed."),
              TextStyle::caption, this, QStringLiteral("profile-subtitle"), secondary);
    profileSubtitle->setWordWrap(true);
    profileTitles->addWidget(profileSubtitle);
    profileHeader->addLayout(profileTitles, 1);
    m_counter = label(QString(), TextStyle::caption, this, QStringLiteral("profile-counter"), secondary);
    profileHeader->addWidget(m_counter);
    m_profileEdit = button(QStringLiteral("Edit"), QStringLiteral("profile-edit"), this);
    m_profileEdit->setAccessibleName(QStringLiteral("Edit profile"));
    m_profileCancel = button(QStringLiteral("Cancel"), QStringLiteral("profile-cancel"), this);
    m_profileSave = button(QStringLiteral("Save"), QStringLiteral("profile-save"), this);
    m_profileSave->setAccessibleName(QStringLiteral("Save profile"));
    profileHeader->addWidget(m_profileEdit);
    profileHeader->addWidget(m_profileCancel);
    profileHeader->addWidget(m_profileSave);
    column->addLayout(profileHeader);
    m_profileText = label(QString(), TextStyle::callout, this, QStringLiteral("profile-text"));
    m_profileText->setWordWrap(true);
    column->addWidget(m_profileText);
    m_noProfile = label(QStringLiteral("No profile yet. Add a short summary of who this is for."),
                        TextStyle::callout, this, QStringLiteral("profile-empty"), secondary);
    m_noProfile->setWordWrap(true);
    column->addWidget(m_noProfile);
    m_profileEditor = new QPlainTextEdit(this);
    m_profileEditor->setObjectName(QStringLiteral("profile-editor"));
    m_profileEditor->setAccessibleName(QStringLiteral("Profile"));
    // The fixed height leaves the remaining space to the lists, which are the stretching part of
    // the column.
    m_profileEditor->setFixedHeight(64);
    column->addWidget(m_profileEditor);
}

void BotMemoryFactsView::addSearch(QVBoxLayout *column)
{
    auto *searchRow = new QHBoxLayout;
    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("facts-search"));
    m_search->setPlaceholderText(QStringLiteral("Search facts"));
    m_search->setAccessibleName(QStringLiteral("Search facts"));
    AccessibleControls::enableClearButton(m_search);
    searchRow->addWidget(m_search, 1);
    m_show = new QTabBar(this);
    m_show->setObjectName(QStringLiteral("memory-forgotten-switch"));
    m_show->setAccessibleName(QStringLiteral("Show"));
    // Facts is tab 0 and Forgotten tab 1. refresh() depends on those positions and rewrites the
    // count in the second title.
    m_show->addTab(QStringLiteral("Facts"));
    m_show->addTab(QStringLiteral("Forgotten (0)"));
    m_show->setDrawBase(false);
    searchRow->addWidget(m_show);
    column->addLayout(searchRow);
}

// The facts and the forgotten ones, each with its empty state.
void BotMemoryFactsView::addLists(QVBoxLayout *column)
{
    // Holds four pages: for each kind of fact an empty state and a list. They are selected by
    // widget and not by number, so their order here carries no meaning.
    m_lists = new QStackedWidget(this);
    m_noFacts = new EmptyState(QStringLiteral("brain"), QStringLiteral("No facts yet"),
                               QStringLiteral("Facts are the bullet lines of this bot\u2019s memory."),
                               m_lists, QStringLiteral("facts-empty"));
    m_lists->addWidget(m_noFacts);
    m_facts = new MemoryFactsList(m_model, MemoryFactsList::Kind::facts, this);
    m_factsList = new QListView(m_lists);
    exposeRowButtons(m_factsList);
    m_factsList->setObjectName(QStringLiteral("facts-list"));
    m_factsList->setAccessibleName(QStringLiteral("Facts"));
    m_factsList->setModel(m_facts);
    // Valid because the delegate's size hint uses the fonts and the caption's place, never the
    // fact's text.
    m_factsList->setUniformItemSizes(true);
    m_factsList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The button order is a contract: number 0 is Edit and 1 is Forget, both in the click handler
    // in wireControls() and in the flags that refresh() sets.
    m_factsDelegate = new FactRowDelegate(
        {QStringLiteral("Edit"), QStringLiteral("Forget")}, false,
        [](const QModelIndex &index) {
            const QVariant learned = index.data(MemoryFactsList::LearnedRole);
            return learned.isValid() ? dayText(learned.toString()) : QStringLiteral("Undated");
        },
        m_factsList);
    m_factsList->setItemDelegate(m_factsDelegate);
    m_lists->addWidget(m_factsList);
    m_nothingForgotten =
        new EmptyState(QStringLiteral("xmark.circle.fill"), QStringLiteral("Nothing forgotten"),
                       QStringLiteral("Forgotten and replaced facts stay here for 30 days."), m_lists,
                       QStringLiteral("forgotten-empty"));
    m_lists->addWidget(m_nothingForgotten);
    m_forgotten = new MemoryFactsList(m_model, MemoryFactsList::Kind::forgotten, this);
    m_forgottenList = new QListView(m_lists);
    exposeRowButtons(m_forgottenList);
    m_forgottenList->setObjectName(QStringLiteral("forgotten-list"));
    m_forgottenList->setAccessibleName(QStringLiteral("Forgotten facts"));
    m_forgottenList->setModel(m_forgotten);
    m_forgottenList->setUniformItemSizes(true);
    m_forgottenList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Places the caption below the fact, since it has several parts and would crowd the text if it
    // stood beside it.
    m_forgottenDelegate = new FactRowDelegate(
        {QStringLiteral("Restore")}, true,
        [](const QModelIndex &index) {
            QString line;
            const QVariant learned = index.data(MemoryFactsList::LearnedRole);
            // The learned part brings its own separator, so a fact without a learned day starts
            // directly with the reason. A replaced fact with 12 days left then reads "Replaced",
            // its day, and "· 12 days left".
            if (learned.isValid())
                line += u"Learned " + dayText(learned.toString()) + separator();
            // Any reason other than "replaced" is shown as forgotten.
            line += index.data(MemoryFactsList::ReasonRole).toString() == u"replaced"
                        ? QStringLiteral("Replaced")
                        : QStringLiteral("Forgotten");
            line += u' ' + dayText(index.data(MemoryFactsList::OnRole).toString());
            line += separator() + QString::number(index.data(MemoryFactsList::DaysLeftRole).toInt()) +
                    u" days left";
            return line;
        },
        m_forgottenList);
    m_forgottenList->setItemDelegate(m_forgottenDelegate);
    m_lists->addWidget(m_forgottenList);
    column->addWidget(m_lists, 1);
}

void BotMemoryFactsView::addNewFact(QVBoxLayout *column)
{
    auto *addRow = new QHBoxLayout;
    m_newFact = new QLineEdit(this);
    m_newFact->setObjectName(QStringLiteral("fact-new"));
    m_newFact->setPlaceholderText(QStringLiteral("Add a fact, e.g. Prefers short answers"));
    m_newFact->setAccessibleName(QStringLiteral("New fact"));
    addRow->addWidget(m_newFact, 1);
    m_remember = button(QStringLiteral("Remember"), QStringLiteral("fact-remember"), this);
    addRow->addWidget(m_remember);
    column->addLayout(addRow);
}

// Connects the controls to the model. Handlers check the model before using it, because a click
// can arrive after the model has gone.
void BotMemoryFactsView::wireControls()
{
    // The refusal and the notice are closed by the same call on the model, so neither row hides
    // itself; the change comes back through refresh().
    connect(m_refusal, &MessageRow::dismissed, this, [this] {
        if (m_model)
            m_model->dismissNotice();
    });
    connect(m_notice, &MessageRow::dismissed, this, [this] {
        if (m_model)
            m_model->dismissNotice();
    });
    // The shortcut reaches this even while the Undo button is hidden or disabled, so the
    // conditions that refresh() applies to the button are tested again.
    auto undo = [this] {
        if (m_model && m_model->undoable() && !m_model->busy() && m_model->loaded())
            thenChanged(this, m_model->undo());
    };
    connect(m_undo, &QPushButton::clicked, this, undo);
    // The key works while the focus is in this view or one of its children, so it does not take
    // the undo key from the rest of the window.
    auto *undoKey = new QShortcut(QKeySequence::Undo, this, undo, Qt::WidgetWithChildrenShortcut);
    undoKey->setObjectName(QStringLiteral("memory-undo-shortcut"));
    connect(m_profileEdit, &QPushButton::clicked, this, [this] {
        // Having a draft is what puts the view in edit mode. It is set before the editor is
        // filled, and refresh() must come before setFocus(), because a hidden editor cannot show
        // the focus.
        m_profileDraft = m_model ? m_model->profile() : QString();
        m_profileEditor->setPlainText(*m_profileDraft);
        refresh();
        m_profileEditor->setFocus();
    });
    connect(m_profileCancel, &QPushButton::clicked, this, [this] {
        // Dropping the draft ends edit mode. The editor keeps its old text while hidden, which
        // does no harm because Edit fills it again from the model.
        m_profileDraft.reset();
        refresh();
    });
    connect(m_profileEditor, &QPlainTextEdit::textChanged, this, [this] {
        // Without a draft the editor's text is not being edited, so changes to it are ignored.
        // With one, each keystroke is copied into the draft and refreshes the counter.
        if (m_profileDraft) {
            m_profileDraft = m_profileEditor->toPlainText();
            refresh();
        }
    });
    connect(m_profileSave, &QPushButton::clicked, this, [this] {
        if (m_model && m_profileDraft)
            saveProfileIn(this, m_model, *m_profileDraft);
    });
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString &text) {
        if (m_model)
            m_model->setQuery(text);
    });
    // The signal also carries the tab's number, which Qt drops; refresh() asks the tab bar for it
    // instead.
    connect(m_show, &QTabBar::currentChanged, this, &BotMemoryFactsView::refresh);
    connect(m_newFact, &QLineEdit::returnPressed, this, &BotMemoryFactsView::add);
    connect(m_newFact, &QLineEdit::textChanged, this, &BotMemoryFactsView::refresh);
    connect(m_remember, &QPushButton::clicked, this, &BotMemoryFactsView::add);
    connect(m_factsDelegate, &FactRowDelegate::buttonClicked, this, [this](int row, int which) {
        // The row is a position in the list at the moment of the click. If the list has become
        // shorter by then, a row past its end is ignored.
        if (!m_model || row >= m_facts->facts().size())
            return;
        if (which == 0)
            openEdit(row);
        else
            thenChanged(this, m_model->forget(m_facts->facts().at(row)));
    });
    // These rows have a single button, so its number is not needed.
    connect(m_forgottenDelegate, &FactRowDelegate::buttonClicked, this, [this](int row, int) {
        if (m_model && row < m_forgotten->forgotten().size())
            thenChanged(this, m_model->restore(m_forgotten->forgotten().at(row)));
    });
    connect(m_model, &MemoryFactsModel::changed, this, &BotMemoryFactsView::refresh);
}

// Loads on the first show and skips the load once the model has its data, so switching back to
// this view keeps the list as it is.
void BotMemoryFactsView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_model && !m_model->loaded())
        runDetached(m_model->load());
}

// Recomputes the state of all controls from the model, the draft, the selected tab and the typed
// text. It starts no loads or writes, so it can be connected to any signal that might change one
// of these.
void BotMemoryFactsView::refresh()
{
    if (!m_model)
        return;
    const bool loaded = m_model->loaded();
    const bool busy = m_model->busy();
    // The condition for offering a write: the data is there and no other operation is running.
    const bool writable = loaded && !busy;
    m_refusal->setMessage(m_model->refusal());
    m_notice->setMessage(m_model->notice());
    m_undo->setVisible(m_model->undoable().has_value());
    m_undo->setEnabled(writable);

    const bool editing = m_profileDraft.has_value();
    const QString profile = m_model->profile();
    m_profileEditor->setVisible(editing);
    m_profileEdit->setVisible(!editing);
    // Editing can begin while another operation is running, since it just creates a draft; Save
    // waits until the model is free.
    m_profileEdit->setEnabled(loaded);
    m_profileCancel->setVisible(editing);
    m_profileSave->setVisible(editing);
    m_profileSave->setEnabled(writable);
    m_counter->setVisible(editing);
    if (editing) {
        // Counts characters as a reader sees them, so an emoji made of several code points adds
        // one and not several.
        const qsizetype count = ZuzodozizOrir::UnicodeText::graphemeCount(*m_profileDraft);
        m_counter->setText(QString::number(count) + u'/' + QString::number(MemoryFacts::profileSoftLimit));
        // The limit is a soft one: going over it turns the counter orange, but Save stays
        // available. A count equal to the limit still has the normal ink.
        ViewInk::setInk(m_counter, count > MemoryFacts::profileSoftLimit
                                       ? QColor::fromRgba(ViewInk::systemOrange)
                                       : TarselAppearance::secondaryInk().resolve(this));
    }
    // At most four lines of the profile, in the primary ink; without one, a hint in the secondary ink.
    m_profileText->setText(profile.split(u'\n').mid(0, 4).join(u'\n'));
    // Of the editor, the text and the hint, exactly one is visible: the editor while a draft
    // exists, otherwise the text, or the hint if the profile is empty.
    m_profileText->setVisible(!editing && !profile.isEmpty());
    m_noProfile->setVisible(!editing && profile.isEmpty());

    // The count is updated on both tabs, so a fact forgotten on the first tab is noticed at once.
    m_show->setTabText(1, u"Forgotten (" + QString::number(m_model->archive().size()) + u')');
    const bool showForgotten = m_show->currentIndex() == 1;
    if (showForgotten) {
        m_lists->setCurrentWidget(m_model->archive().isEmpty() ? static_cast<QWidget *>(m_nothingForgotten)
                                                               : m_forgottenList);
    } else if (m_facts->facts().isEmpty()) {
        // An empty list has two causes and two messages: nothing is stored, or the search matches
        // nothing. A query made of spaces counts as no search.
        if (m_model->query().trimmed().isEmpty())
            m_noFacts->setTexts(QStringLiteral("No facts yet"),
                                QStringLiteral("Facts are the bullet lines of this bot\u2019s memory."));
        else
            m_noFacts->setTexts(QStringLiteral("No matching facts"),
                                QStringLiteral("Try fewer or different words."));
        m_lists->setCurrentWidget(m_noFacts);
    } else {
        m_lists->setCurrentWidget(m_factsList);
    }
    // Edit stays enabled because it merely opens the sheet, while Forget and Restore change the
    // store directly and wait until writing is possible.
    m_factsDelegate->setEnabledButtons({true, writable});
    m_forgottenDelegate->setEnabledButtons({writable});
    // The delegates do not repaint when their flags change, and item views draw on their viewport,
    // so both viewports are asked to update.
    m_factsList->viewport()->update();
    m_forgottenList->viewport()->update();
    const QString typed = m_newFact->text();
    // Blank means nothing but spaces and tabs. std::all_of is true for an empty range, so an empty
    // field also disables Remember.
    const bool blank =
        std::all_of(typed.begin(), typed.end(), [](QChar c) { return c == u' ' || c == u'\t'; });
    m_remember->setEnabled(writable && !blank);
}

// Reached from the Remember button and from Enter in the field.
void BotMemoryFactsView::add()
{
    if (!m_model)
        return;
    addIn(this, m_model, m_newFact->text());
}

// Takes its arguments by value because they must survive in the coroutine after the caller has
// returned. The guarded pointers become null if the view or the model is destroyed during the
// wait.
QCoro::Task<> BotMemoryFactsView::addIn(QPointer<BotMemoryFactsView> self, QPointer<MemoryFactsModel> model,
                                        QString text)
{
    // A QCoro task starts running as soon as it is called, so the model that add() has just
    // checked is still there at this point.
    auto adding = model->add(text);
    const bool added = co_await std::move(adding);
    // When the model turns the fact down, the typed text stays in the field so that it can be
    // corrected and sent again.
    if (!self || !added)
        co_return;
    self->m_newFact->clear();
    self->changedNow();
}

QCoro::Task<> BotMemoryFactsView::saveProfileIn(QPointer<BotMemoryFactsView> self,
                                                QPointer<MemoryFactsModel> model, QString text)
{
    auto saving = model->setProfile(text);
    const bool saved = co_await std::move(saving);
    // After a failed save the draft is kept, so the editor stays open with the user's text.
    if (!self || !saved)
        co_return;
    // The draft has to go before refresh(), which would otherwise keep showing the editor.
    self->m_profileDraft.reset();
    self->refresh();
    self->changedNow();
}

void BotMemoryFactsView::openEdit(int row)
{
    // A copy, because the sheet can stay open while the list changes, and the row number may then
    // belong to a different fact. The handler below also captures this copy.
    const MemoryFact fact = m_facts->facts().at(row);
    m_editSheet = new FactEditSheet(fact, this);
    // The sheet deletes itself on closing, so each edit starts with a new one and closed sheets do
    // not pile up under the view.
    m_editSheet->setAttribute(Qt::WA_DeleteOnClose);
    connect(m_editSheet, &QDialog::accepted, this, [this, fact] {
        if (m_model && m_editSheet)
            editIn(this, m_model, fact, m_editSheet->field()->text());
    });
    // open() returns at once, unlike exec(), so the rest of the work happens in the handler
    // connected above.
    m_editSheet->open();
}

// Runs after the sheet was accepted and takes the text as a value, so it does not depend on the
// sheet still existing. The callback runs if the model reports success.
QCoro::Task<> BotMemoryFactsView::editIn(QPointer<BotMemoryFactsView> self, QPointer<MemoryFactsModel> model,
                                         MemoryFact fact, QString text)
{
    auto editing = model->edit(std::move(fact), std::move(text));
    const bool edited = co_await std::move(editing);
    if (self && edited)
        self->changedNow();
}

// Waits for an undo, forget or restore and then reports a change. These tasks return no result, so
// the callback runs whenever they finish, whether or not anything was altered.
QCoro::Task<> BotMemoryFactsView::thenChanged(QPointer<BotMemoryFactsView> self, QCoro::Task<> task)
{
    co_await std::move(task);
    if (self)
        self->changedNow();
}

// Tells the owner that the memory may have changed. The callback is optional, and calling an empty
// std::function would throw.
void BotMemoryFactsView::changedNow()
{
    if (m_onChanged)
        m_onChanged();
}

} // namespace TarselMac

#include "moc_BotMemoryFactsView.cpp"
