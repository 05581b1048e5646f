/*
 * Lays out the home page once, in the constructor, and from then on refreshes what its widgets
 * show. A change in the team's overview runs rebuild(), which makes a new summary and fills the
 * header, the recipient picker and the pick-up rows from it; a phase change of the calendar model
 * runs refreshCalendar(). Both write into widgets made by the section builders, so the builders
 * have to run first. The typed request and the chosen recipient belong to the page and survive a
 * rebuild, and prepareDraft() combines them. Colours that are set on widgets rather than painted
 * go through applyInk().
 */
#include "TarselMac/Today/LiveTodayView.h"

#include "TarselMac/Appearance/PageKit.h"
#include "TarselMacCore/Shell/LiveWindowState.h"

#include "TarselMac/Accessibility/AccessibleControls.h"
#include "TarselMac/Appearance/SymbolRegistry.h"
#include "TarselMac/Appearance/TarselAppearance.h"
#include "TarselMac/Appearance/TextStyle.h"
#include "TarselMac/Appearance/ViewInk.h"
#include "TarselMac/FindYourWork/NeedsYouList.h"
#include "TarselMac/Mascot/FlowerView.h"
#include "TarselMac/Settings/Account/AccountSectionKit.h"
#include "TarselMacCore/Shell/FleetOverview.h"
#include "TarselMacCore/Today/AgendaRules.h"
#include "TarselMacCore/Today/TodayCalendarModel.h"
#include "ZuzodozizOrir/Text/UnicodeText.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTextBlock>
#include <QVBoxLayout>

namespace TarselMac {

using TarselMacCore::FleetOverview;
using TarselMacCore::TodayCalendarModel;
using TarselMacCore::TodayRow;

namespace {

// The column's full width, margins included: its content is at most 720 - 2 × 28 = 664 wide.
constexpr int columnWidth = 720;
constexpr int columnMargin = 28;
constexpr int sectionSpacing = 22;
constexpr int requestMinimumLines = 3;
constexpr int requestMaximumLines = 6;
// Used twice: as the padding in the box's style sheet and, doubled, in the height worked out from
// its line count. The two have to agree, or the last line would be cut off or leave a gap.
constexpr int requestPadding = 12;
constexpr int timeColumnWidth = 150;
constexpr QRgb failedInk = ViewInk::systemOrange;

// The page's background: the canvas colour under the whole scrolled column.
class TodayCanvas : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        // The colour is resolved at each paint, so a change of appearance needs a repaint and no
        // stored colour.
        painter.fillRect(rect(), TarselAppearance::canvas().resolve(this));
    }
};

// One teammate to pick up again: its flower, name and status over the preview, and a chevron, on a panel.
class PickUpRow : public QAbstractButton {
public:
    PickUpRow(TodayRow row, QWidget *parent)
        : QAbstractButton(parent)
    {
        setObjectName(QStringLiteral("today-pick-up-row"));
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // Goes through setRow() so that a new row and an updated one get their property and
        // accessible name the same way.
        setRow(std::move(row));
    }

    const TodayRow &row() const { return m_row; }

    // A teammate's row follows its changes in place, keeping its focus and place in the list.
    void setRow(TodayRow row)
    {
        // The property is unset until the first call, so a new row gets its name even if its value
        // equals a default TodayRow. After that, an equal row returns here without a repaint.
        if (row == m_row && property("botId").isValid())
            return;
        m_row = std::move(row);
        setProperty("botId", m_row.botId);
        // The row paints its text itself, so a screen reader has just this name to go by. It reads
        // as "name, status: preview".
        setAccessibleName(m_row.name + QStringLiteral(", ") +
                          TarselMacCore::TodayRowStatus::toString(m_row.status) + QStringLiteral(": ") +
                          m_row.preview);
        update();
    }

    QSize sizeHint() const override
    {
        const int name = QFontMetrics(nameFont()).height();
        const int preview = QFontMetrics(textStyleFont(TextStyle::callout, font())).height();
        return {320, 10 + std::max(28, name + 2 + preview) + 10};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath panel;
        // The half-pixel inset moves the outline drawn below inwards; centred on the bare edge,
        // half of its stroke would be clipped.
        panel.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
        painter.fillPath(panel, TarselAppearance::panel().resolve(this));
        // A fully custom-painted button gets no focus or pressed look from the style, so this
        // outline shows both.
        if (hasFocus() || isDown()) {
            painter.setPen(QPen(TarselAppearance::accent().resolve(this), 1.5));
            painter.drawPath(panel);
        }
        // The same 10 pixel margin that sizeHint() counts above and below; change them together.
        const QRect inner = rect().adjusted(10, 10, -10, -10);
        const bool busy = m_row.status == TodayRow::Status::working;
        painter.drawPixmap(QRect(inner.left(), inner.center().y() - 14, 28, 28),
                           FlowerView::picture(m_row.color, busy, -4, 28, devicePixelRatioF()));
        const QColor secondary = TarselAppearance::secondaryInk().resolve(this);
        const int chevronLeft = inner.right() - 12;
        painter.drawPixmap(QRect(chevronLeft, inner.center().y() - 6, 12, 12),
                           SymbolRegistry::tintedPixmap(QStringLiteral("chevron.right"), secondary, 12,
                                                        devicePixelRatioF()));
        // What the text may use between flower and chevron. In a row 320 wide, inner runs from 10
        // to 309, the chevron starts at 297, the text at 48, and 297 - 10 - 48 = 239 is left for
        // it.
        const int left = inner.left() + 28 + 10;
        const int width = chevronLeft - 10 - left;
        const QFont name = nameFont();
        const QFont caption = textStyleFont(TextStyle::caption, font());
        const QFont callout = textStyleFont(TextStyle::callout, font());
        const QFontMetrics nameMetrics(name);
        const QFontMetrics calloutMetrics(callout);
        // Centres the name line, the gap of 2 and the preview line as one block, the same sum as
        // in sizeHint().
        const int top = inner.center().y() - (nameMetrics.height() + 2 + calloutMetrics.height()) / 2;
        // The name gets at most two thirds of the width, so that a long one still leaves room for
        // the status: of 239 it may take 159.
        const QString shownName = nameMetrics.elidedText(m_row.name, Qt::ElideRight, width * 2 / 3);
        painter.setFont(name);
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(QRect(left, top, width, nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                         shownName);
        // Measured from the elided name, the text really drawn, so the status follows it closely.
        const int statusLeft = left + nameMetrics.horizontalAdvance(shownName) + 6;
        painter.setFont(caption);
        painter.setPen(secondary);
        // In a very narrow row the space left after the name can be negative; it is then taken as
        // zero.
        painter.drawText(QRect(statusLeft, top, std::max(0, left + width - statusLeft), nameMetrics.height()),
                         Qt::AlignLeft | Qt::AlignVCenter,
                         TarselMacCore::TodayRowStatus::toString(m_row.status));
        painter.setFont(callout);
        painter.drawText(QRect(left, top + nameMetrics.height() + 2, width, calloutMetrics.height()),
                         Qt::AlignLeft | Qt::AlignVCenter,
                         calloutMetrics.elidedText(m_row.preview, Qt::ElideRight, width));
    }

private:
    // Shared by sizeHint() and paintEvent(), so the name is measured in the font it is drawn in.
    // It starts from the widget's own font and follows changes to it.
    QFont nameFont() const
    {
        QFont bold = font();
        bold.setWeight(QFont::DemiBold);
        return bold;
    }

    TodayRow m_row;
};

} // namespace

// The overview may be null and the page then shows an empty summary; the calendar model is used
// without a check and must exist. The order matters: the sections make the widgets, then the
// signals are connected, then the refreshes fill everything in.
LiveTodayView::LiveTodayView(FleetOverview *overview, TodayCalendarModel *agenda, QDateTime now,
                             QWidget *parent, QLocale locale, QTimeZone userZone, PrepareDraft prepare)
    : QWidget(parent)
    , m_overview(overview)
    , m_agenda(agenda)
    , m_now(std::move(now))
    , m_locale(std::move(locale))
    , m_userZone(std::move(userZone))
    , m_prepareDraft(std::move(prepare))
{
    setObjectName(QStringLiteral("liveToday"));
    setAccessibleName(QStringLiteral("Today"));
    // As a child of the page, the model is deleted together with it.
    m_agenda->setParent(this);

    QScrollArea *scroll = addScrollArea();
    auto *canvas = new TodayCanvas;
    QWidget *column = centredColumn(canvas);
    auto *sections = new QVBoxLayout(column);
    sections->setContentsMargins(columnMargin, columnMargin, columnMargin, columnMargin);
    sections->setSpacing(sectionSpacing);
    sections->addLayout(header(column));
    sections->addLayout(draftBox(column));
    sections->addWidget(new NeedsYouList(overview, column));
    sections->addLayout(pickUp(column));
    sections->addLayout(calendar(column));
    // Takes up the spare height of a tall window, so the sections stay together at the top.
    sections->addStretch();
    // The canvas was made without a parent, and the scroll area owns it from here. Its layout has
    // to be in place before this call.
    scroll->setWidget(canvas);

    if (overview)
        QObject::connect(overview, &FleetOverview::changed, this, &LiveTodayView::rebuild);
    QObject::connect(m_agenda, &TodayCalendarModel::phaseChanged, this, &LiveTodayView::refreshCalendar);
    // The signals report later changes alone, so the first state is filled in by hand.
    rebuild();
    refreshCalendar();
    applyInk();
}

QScrollArea *LiveTodayView::addScrollArea()
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    // Its controls take the focus and Tab scrolls to each; the area itself is no Tab stop.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setObjectName(QStringLiteral("today-scroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    // The canvas follows the width of the viewport. With the horizontal bar off, long text has to
    // wrap or be elided, as nothing can be scrolled sideways.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll);
    return scroll;
}

// The page's column, centred on the canvas and never wider than a line reads well.
QWidget *LiveTodayView::centredColumn(QWidget *canvas)
{
    // The column's stretch of 1 gives it the width up to its maximum, and the two empty stretches
    // share what is left. A viewport 1000 wide leaves 280, so 140 on each side.
    auto *centring = new QHBoxLayout(canvas);
    centring->setContentsMargins(0, 0, 0, 0);
    auto *column = new QWidget(canvas);
    column->setObjectName(QStringLiteral("today-column"));
    column->setMaximumWidth(columnWidth);
    centring->addStretch();
    centring->addWidget(column, 1);
    centring->addStretch();
    return column;
}

// Header: the day, the greeting, and the page's line.
QVBoxLayout *LiveTodayView::header(QWidget *column)
{
    auto *header = new QVBoxLayout;
    header->setSpacing(4);
    // Made empty, like the greeting below; rebuild() writes both texts.
    m_dateLine =
        secondaryLabel(QString(), int(TextStyle::callout), column, QStringLiteral("today-date-line"));
    header->addWidget(m_dateLine);
    m_greeting = PageKit::styledLabel(QString(), TextStyle::body, column, QStringLiteral("today-greeting"));
    QFont large = font();
    // pointSizeF() is negative for a font sized in pixels, and 10 stands in for it then. The
    // greeting is twice the base size: 13 gives 26, the fallback gives 20.
    large.setPointSizeF((font().pointSizeF() > 0 ? font().pointSizeF() : 10) * 26.0 / 13.0);
    large.setWeight(QFont::Bold);
    m_greeting->setFont(large);
    header->addWidget(m_greeting);
    header->addWidget(secondaryLabel(QStringLiteral("A little more clarity. One useful next step."),
                                     int(TextStyle::body), column, QStringLiteral("today-tagline")));

    return header;
}

// The request-a-draft box: the request, the teammate it is for, "Prepare draft" and what that does.
QVBoxLayout *LiveTodayView::draftBox(QWidget *column)
{
    auto *draft = new QVBoxLayout;
    draft->setSpacing(8);
    m_request = new QPlainTextEdit(column);
    m_request->setObjectName(QStringLiteral("today-request"));
    m_request->setAccessibleName(QStringLiteral("Request for your assistant"));
    m_request->setPlaceholderText(QStringLiteral("What would make today a little easier?"));
    // Without this, Tab would type a tab character and a keyboard user could not leave the box.
    m_request->setTabChangesFocus(true);
    m_request->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // This handler ends in refreshDraftControls(), which uses the picker and the button made
    // further down. No text may be set on the box before this method is through.
    QObject::connect(m_request, &QPlainTextEdit::textChanged, this, [this] {
        // Grows with its text from three to six lines, then scrolls.
        const int lines =
            std::clamp(m_request->document()->lineCount(), requestMinimumLines, requestMaximumLines);
        m_request->setFixedHeight(lines * m_request->fontMetrics().lineSpacing() + 2 * requestPadding + 10);
        refreshDraftControls();
    });
    // The same sum as in the handler above, because no text change has fired yet. With a line
    // spacing of 16 the box starts at 3 × 16 + 24 + 10 = 82 and stops growing at 6 × 16 + 34 =
    // 130.
    m_request->setFixedHeight(requestMinimumLines * m_request->fontMetrics().lineSpacing() +
                              2 * requestPadding + 10);
    draft->addWidget(m_request);
    auto *draftRow = new QHBoxLayout;
    auto *draftFor = PageKit::styledLabel(QStringLiteral("Draft for"), TextStyle::body, column,
                                          QStringLiteral("today-draft-for-label"));
    draftRow->addWidget(draftFor);
    m_recipientPicker = new QComboBox(column);
    m_recipientPicker->setObjectName(QStringLiteral("today-draft-for"));
    AccessibleControls::nameChoice(m_recipientPicker, QStringLiteral("Draft for"));
    m_recipientPicker->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    draftFor->setBuddy(m_recipientPicker);
    // activated fires for a choice made by the user, not for changes made in code. Refilling the
    // picker in rebuild() therefore leaves the stored choice alone.
    QObject::connect(m_recipientPicker, &QComboBox::activated, this, [this](int index) {
        const QString id = m_recipientPicker->itemData(index).toString();
        // The "No assistant yet" item carries an empty id, which must not be stored as a choice.
        if (!id.isEmpty())
            m_recipient = id;
        refreshDraftControls();
    });
    draftRow->addWidget(m_recipientPicker);
    draftRow->addStretch();
    m_prepare = new QPushButton(QStringLiteral("Prepare draft"), column);
    m_prepare->setObjectName(QStringLiteral("today-prepare-draft"));
    m_prepare->setAccessibleName(QStringLiteral("Prepare draft"));
    m_prepare->setDefault(true);
    QObject::connect(m_prepare, &QPushButton::clicked, this, &LiveTodayView::prepareDraft);
    draftRow->addWidget(m_prepare);
    draft->addLayout(draftRow);
    QLabel *caption = secondaryLabel(
        QStringLiteral("Adds to the conversation’s draft. Nothing is sent until you review and send it."),
        int(TextStyle::body), column, QStringLiteral("today-draft-caption"));
    caption->setWordWrap(true);
    draft->addWidget(caption);

    return draft;
}

// The teammates to pick up again.
QVBoxLayout *LiveTodayView::pickUp(QWidget *column)
{
    auto *pickUp = new QVBoxLayout;
    pickUp->setSpacing(8);
    pickUp->addWidget(PageKit::styledLabel(QStringLiteral("Pick up where you left off"), TextStyle::headline,
                                           column, QStringLiteral("today-pick-up-heading")));
    // Shown in place of the rows when there are none. Its parent, the column, is also the parent
    // refreshPickUp() gives to new rows.
    m_pickUpEmpty =
        secondaryLabel(QStringLiteral("Nothing here yet. Teammates you talk to in Workspace appear here."),
                       int(TextStyle::body), column, QStringLiteral("today-pick-up-empty"));
    pickUp->addWidget(m_pickUpEmpty);
    m_pickUpRows = new QVBoxLayout;
    m_pickUpRows->setContentsMargins(0, 0, 0, 0);
    m_pickUpRows->setSpacing(8);
    pickUp->addLayout(m_pickUpRows);

    return pickUp;
}

// Today's calendar: its heading with "Refresh", the check in progress, its message and the events.
QVBoxLayout *LiveTodayView::calendar(QWidget *column)
{
    auto *calendar = new QVBoxLayout;
    calendar->setSpacing(8);
    auto *calendarHeader = new QHBoxLayout;
    calendarHeader->addWidget(PageKit::styledLabel(QStringLiteral("Today’s calendar"), TextStyle::headline,
                                                   column, QStringLiteral("today-calendar-heading")));
    calendarHeader->addStretch();
    m_refresh = new QPushButton(QStringLiteral("Refresh"), column);
    m_refresh->setObjectName(QStringLiteral("today-calendar-refresh"));
    m_refresh->setAccessibleName(QStringLiteral("Refresh"));
    m_refresh->setFlat(true);
    ViewInk::setPaletteSymbol(m_refresh, QStringLiteral("arrow.clockwise"));
    // Asks for the day again even if one is already shown, unlike the first show of the page,
    // which loads if needed.
    QObject::connect(m_refresh, &QPushButton::clicked, this, [this] {
        auto loading = m_agenda->load();
        Q_UNUSED(loading); // runs on; the outcome comes back as the model's phase
    });
    calendarHeader->addWidget(m_refresh);
    calendar->addLayout(calendarHeader);
    m_checking = new QProgressBar(column);
    m_checking->setObjectName(QStringLiteral("today-calendar-checking"));
    m_checking->setAccessibleName(QStringLiteral("Checking the calendar"));
    // An empty range turns the bar into a busy indicator without a percentage.
    m_checking->setRange(0, 0);
    m_checking->setTextVisible(false);
    m_checking->setFixedSize(48, 6);
    calendar->addWidget(m_checking);
    // Made without secondaryLabel(), because its ink depends on whether the check failed;
    // applyInk() colours it separately.
    m_calendarMessage =
        PageKit::styledLabel(QString(), TextStyle::body, column, QStringLiteral("today-calendar-message"));
    m_calendarMessage->setWordWrap(true);
    calendar->addWidget(m_calendarMessage);
    m_calendarCaption =
        secondaryLabel(QString(), int(TextStyle::body), column, QStringLiteral("today-calendar-caption"));
    calendar->addWidget(m_calendarCaption);
    m_noEvents = secondaryLabel(QStringLiteral("Nothing on the calendar today."), int(TextStyle::body),
                                column, QStringLiteral("today-calendar-empty"));
    calendar->addWidget(m_noEvents);
    m_events = new QWidget(column);
    m_events->setObjectName(QStringLiteral("today-events"));
    auto *eventRows = new QVBoxLayout(m_events);
    eventRows->setContentsMargins(0, 0, 0, 0);
    eventRows->setSpacing(6);
    // The rows are managed in this layout, while m_events is the parent of each row and is shown
    // or hidden as a whole.
    m_eventRows = std::make_unique<AccountSectionKit::KeyedRows>(eventRows);
    calendar->addWidget(m_events);
    return calendar;
}

// Makes a label and enters it in m_secondary, but does not colour it: the ink arrives with the
// next applyInk(). The style is a TextStyle cast to int.
QLabel *LiveTodayView::secondaryLabel(const QString &text, int style, QWidget *parent,
                                      const QString &objectName)
{
    QLabel *label = PageKit::styledLabel(text, TextStyle(style), parent, objectName);
    m_secondary.append(label);
    return label;
}

// Worked out afresh at each call from the summary and the stored choice. The choice is not dropped
// when its teammate leaves the list: with A, B and C listed and B chosen the target is B, without
// B it is A, and once B is back it is B again.
std::optional<TodayRow> LiveTodayView::draftTarget() const
{
    if (m_summary.rows.isEmpty())
        return std::nullopt;
    if (m_recipient) {
        for (const TodayRow &row : m_summary.rows) {
            if (row.botId == *m_recipient)
                return row;
        }
    }
    return m_summary.rows.first();
}

// Replaces the whole summary, then updates what is shown from it. If the overview is gone, the
// summary is built from empty lists, so the page still has a date and a greeting.
void LiveTodayView::rebuild()
{
    const FleetOverview *overview = m_overview;
    m_summary = overview ? TarselMacCore::TodaySummary::build(overview->fleet(), overview->transcripts(),
                                                              overview->waitingBotIds(), std::nullopt, m_now,
                                                              m_userZone, m_locale, m_userZone)
                         : TarselMacCore::TodaySummary::build({}, {}, {}, std::nullopt, m_now, m_userZone,
                                                              m_locale, m_userZone);
    m_dateLine->setText(m_summary.dateLine);
    m_greeting->setText(m_summary.greeting + u'.');

    // The picker's items follow the rows; a teammate no longer listed falls back to the newest.
    m_updatingPicker = true;
    // Clearing and refilling loses the selected item. refreshDraftControls() below selects the
    // target again, so it must run after the items are in.
    m_recipientPicker->clear();
    if (m_summary.rows.isEmpty()) {
        // The empty id is also what refreshDraftControls() looks up when there is no target.
        m_recipientPicker->addItem(QStringLiteral("No assistant yet"), QString());
    } else {
        for (const TodayRow &row : m_summary.rows)
            m_recipientPicker->addItem(row.name, row.botId);
    }
    m_updatingPicker = false;
    refreshDraftControls();
    refreshPickUp();
}

// Defined here because the header merely declares KeyedRows, and deleting it through the
// unique_ptr needs the full type.
LiveTodayView::~LiveTodayView() = default;

// Brings the picker and the button into line with the summary, the choice and the typed text. It
// runs after a change to any of the three.
void LiveTodayView::refreshDraftControls()
{
    const std::optional<TodayRow> target = draftTarget();
    m_recipientPicker->setEnabled(target.has_value());
    const int index = m_recipientPicker->findData(target ? target->botId : QString());
    // A missing id gives -1 and leaves the picker as it is. Selecting from code does not fire
    // activated, so this cannot call itself through the handler.
    if (index >= 0 && index != m_recipientPicker->currentIndex())
        m_recipientPicker->setCurrentIndex(index);
    // A request of nothing but blank text counts as empty. prepareDraft() makes the same test
    // again.
    m_prepare->setEnabled(target && !ZuzodozizOrir::UnicodeText::isBlank(m_request->toPlainText()));
}

// Matches the row widgets to the summary's teammates, leaving out those whose status needs
// attention.
void LiveTodayView::refreshPickUp()
{
    QList<TodayRow> rows;
    for (const TodayRow &row : m_summary.rows) {
        if (!TarselMacCore::TodayRowStatus::needsAttention(row.status))
            rows.append(row);
    }
    m_pickUpEmpty->setVisible(rows.isEmpty());
    // The comparison includes the order, so a mere reordering goes on to the loop below. The count
    // confirms that the layout really holds a widget for each row.
    if (rows == m_pickUp && m_pickUpRows->count() == rows.size())
        return;
    m_pickUp = rows;
    // Rows are kept by teammate: only a teammate that joins or leaves adds or drops a row, so the focus and
    // a pressed row stay where they are while the others change.
    QHash<QString, PickUpRow *> kept;
    for (int i = 0; i < m_pickUpRows->count(); ++i) {
        if (auto *row = dynamic_cast<PickUpRow *>(m_pickUpRows->itemAt(i)->widget()))
            kept.insert(row->row().botId, row);
    }
    for (int i = 0; i < m_pickUp.size(); ++i) {
        const TodayRow &row = m_pickUp[i];
        // Taking a row out of kept marks it as still in use; what remains after the loop has left
        // the list. From A, B, C to C, A, D: C moves to the front, A is then already in place, D
        // is made new, and B remains to be removed.
        PickUpRow *button = kept.take(row.botId);
        if (!button) {
            button = new PickUpRow(row, m_pickUpEmpty->parentWidget());
            // The thread id is read from the button at the click, not captured here, since
            // setRow() may have changed it. If no window is found for the page, the click does
            // nothing.
            QObject::connect(button, &QAbstractButton::clicked, this, [this, button] {
                if (auto *window = TarselMacCore::LiveWindowState::of(this))
                    window->reveal(button->row().threadId);
            });
        } else {
            button->setRow(row);
        }
        // A new button is not in the layout yet, so its index is -1 and it is inserted here too.
        // Rows already in place are not touched.
        if (m_pickUpRows->indexOf(button) != i) {
            m_pickUpRows->removeWidget(button);
            m_pickUpRows->insertWidget(i, button);
        }
        button->show();
    }
    for (PickUpRow *gone : std::as_const(kept)) {
        // Taken out of the layout at once, although the widget lives a little longer, so that the
        // next count matches m_pickUp.
        m_pickUpRows->removeWidget(gone);
        // Later: a row may be the one whose click led here.
        gone->hide();
        gone->deleteLater();
    }
}

// Shows the parts that suit the model's phase and hides the rest. At most one of the three
// pointers below is set, and none is in a phase without a message or a day.
void LiveTodayView::refreshCalendar()
{
    const TodayCalendarModel::Phase &phase = m_agenda->phase();
    m_refresh->setEnabled(!m_agenda->isChecking());
    m_checking->setVisible(m_agenda->isChecking());
    const auto *unavailable = std::get_if<TodayCalendarModel::Unavailable>(&phase);
    const auto *failed = std::get_if<TodayCalendarModel::Failed>(&phase);
    const auto *agenda = std::get_if<TodayCalendarModel::Agenda>(&phase);
    m_calendarMessage->setVisible(unavailable || failed);
    m_calendarMessage->setText(unavailable ? unavailable->message : failed ? failed->message : QString());
    // applyInk() reads this property to choose the colour, so it has to be set before that call.
    m_calendarMessage->setProperty("failed", failed != nullptr);
    m_calendarCaption->setVisible(agenda);
    m_noEvents->setVisible(agenda && agenda->events.isEmpty());
    m_events->setVisible(agenda && !agenda->events.isEmpty());
    // While a reload is being checked the rows stay (hidden) for the day that comes back, so an event that
    // is still there keeps its row; only a day that cannot be shown empties the list.
    if (!agenda) {
        if (!m_agenda->isChecking())
            m_eventRows->reconcile({}, {});
        // Needed on this path too: the message may have just turned into a failure or stopped
        // being one.
        applyInk();
        return;
    }
    m_calendarCaption->setText(agenda->calendar + QStringLiteral(" · read-only"));
    // The times are written in the zone the day was asked in (the user's own when it names none).
    QTimeZone zone(agenda->zone.toUtf8());
    if (!zone.isValid())
        zone = m_userZone;
    // One row per event, by its id (a repeated id gets a numbered key so both events show).
    QStringList keys;
    QHash<QString, const TarselMacCore::AgendaEvent *> byKey;
    for (const TarselMacCore::AgendaEvent &event : agenda->events) {
        // The loop tries numbers until the key is free, also against real ids that look like
        // numbered ones. Ids a, a, a become a, a#2, a#3; ids a, a#2, a become a, a#2, a#3 as well.
        QString key = event.id;
        for (int n = 2; byKey.contains(key); ++n)
            key = event.id + u'#' + QString::number(n);
        keys.append(key);
        // Points into the phase's own list, so the map must not outlive this call.
        byKey.insert(key, &event);
    }
    // The callback builds a row with empty labels; the texts are set in the loop below, for kept
    // and new rows alike. That loop relies on getting one row per key, in the order of the keys.
    const QList<QWidget *> rows = m_eventRows->reconcile(keys, [this](const QString &) {
        auto *row = new QWidget(m_events);
        row->setObjectName(QStringLiteral("today-event"));
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(12);
        QLabel *time =
            secondaryLabel(QString(), int(TextStyle::callout), row, QStringLiteral("today-event-time"));
        // A fixed width makes the event names line up under each other, whatever the length of the
        // times.
        time->setFixedWidth(timeColumnWidth);
        QFont digits = textStyleFont(TextStyle::callout, font());
        digits.setStyleHint(QFont::Monospace);
        time->setFont(digits);
        line->addWidget(time, 0, Qt::AlignTop);
        QLabel *name =
            PageKit::styledLabel(QString(), TextStyle::body, row, QStringLiteral("today-event-name"));
        name->setWordWrap(true);
        line->addWidget(name, 1, Qt::AlignTop);
        return row;
    });
    for (int i = 0; i < rows.size(); ++i) {
        const TarselMacCore::AgendaEvent &event = *byKey.value(keys[i]);
        QWidget *row = rows[i];
        // The event's real id, not the key: two rows of a repeated id carry the same value here.
        row->setProperty("eventId", event.id);
        // The labels are found by the object names given when the row was built, so a rename has
        // to be made in both places.
        row->findChild<QLabel *>(QStringLiteral("today-event-time"))
            ->setText(TarselMacCore::AgendaRules::timeLine(event, zone, m_locale));
        // An event without a title still takes up its time, so it is shown as "Busy".
        row->findChild<QLabel *>(QStringLiteral("today-event-name"))
            ->setText(event.summary.isEmpty() ? QStringLiteral("Busy") : event.summary);
    }
    // Comes last because labels of newly built rows have no ink yet.
    applyInk();
}

// Hands the typed request to the teammate that is the target at this moment, through the given
// function if there is one, else through the window.
void LiveTodayView::prepareDraft()
{
    const std::optional<TodayRow> target = draftTarget();
    const QString request = m_request->toPlainText();
    // Repeats the button's conditions and adds the overview, which is held weakly and may be gone
    // by now.
    if (!target || ZuzodozizOrir::UnicodeText::isBlank(request) || !m_overview)
        return;
    // The text is trimmed, added to the teammate's draft and its conversation opened; nothing is sent.
    if (m_prepareDraft)
        m_prepareDraft(request, target->botId);
    else if (auto *window = TarselMacCore::LiveWindowState::of(this))
        window->prepareDraft(request, target->botId);
    // Clearing fires textChanged, which shrinks the box back to three lines and disables the
    // button.
    m_request->clear();
}

void LiveTodayView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The calendar is first asked for when the page is shown, not when it is built. Showing it
    // again after a completed load asks for nothing.
    if (!m_agenda->hasLoaded()) {
        auto loading = m_agenda->loadIfNeeded();
        Q_UNUSED(loading); // runs on; stops touching anything once the model is gone with the page
    }
}

void LiveTodayView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Inks set on labels and in the style sheet are fixed colours, so they must be resolved again.
    // The canvas and the pick-up rows resolve theirs while painting.
    if (event->type() == QEvent::PaletteChange)
        applyInk();
}

void LiveTodayView::applyInk()
{
    const QColor secondary = TarselAppearance::secondaryInk().resolve(this);
    // Labels of removed event rows leave null pointers behind; dropping them keeps the list from
    // growing with each reload and the loop below from meeting one.
    m_secondary.removeIf([](const QPointer<QLabel> &label) { return label.isNull(); });
    for (const QPointer<QLabel> &label : std::as_const(m_secondary))
        ViewInk::setInk(label, secondary);
    ViewInk::setInk(m_calendarMessage,
                    m_calendarMessage->property("failed").toBool() ? QColor(failedInk) : secondary);
    const QColor panel = TarselAppearance::panel().resolve(this);
    const QColor border = TarselAppearance::border().resolve(this);
    // A style sheet holds plain colour values, so it is rewritten with the current ones. HexArgb
    // keeps the alpha, which the default colour name would lose.
    m_request->setStyleSheet(
        QStringLiteral("QPlainTextEdit#today-request { background: %1; border: 1px solid %2; "
                       "border-radius: 12px; padding: %3px; }")
            .arg(panel.name(QColor::HexArgb), border.name(QColor::HexArgb))
            .arg(requestPadding));
}

} // namespace TarselMac

#include "moc_LiveTodayView.cpp"
