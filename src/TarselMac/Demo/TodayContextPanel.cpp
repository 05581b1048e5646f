/*
 * Shows a sample day in a side panel: a week strip, an agenda and a closing note, all built from
 * fixed data. The panel's constructor assembles everything once, and after that the code only
 * paints. WeekStrip draws its cells itself, while CalendarRow lays out labels and paints just the
 * dot and the separator around them. These painted parts resolve their theme colours anew on each
 * paint. Several texts repeat facts from the sample data and have to be changed along with it.
 */
#include "TarselMac/Demo/TodayContextPanel.h"

#include "TarselMac/Accessibility/AccessibleControls.h"
#include "TarselMac/Appearance/TarselAppearance.h"
#include "TarselMac/Appearance/TextStyle.h"
#include "TarselMac/Appearance/ViewInk.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace TarselMac {

using TarselMacCore::CalendarEvent;

namespace {

// The leading FF is the alpha byte. dotColor() reads the value with fromRgba(), which honours
// alpha, so without it the dot would be invisible.
constexpr QRgb systemPurple = 0xFFAF52DE;

// Puts a weight, spacing and colour on top of a text style. A tracking of 0 means "leave the
// style's own spacing", not "set it to zero".
QLabel *inked(const QString &text, TextStyle style, QFont::Weight weight, const QColor &color,
              QWidget *parent, double tracking = 0)
{
    QLabel *label = ViewInk::styledLabel(text, style, parent);
    QFont font = label->font();
    font.setWeight(weight);
    if (tracking != 0)
        font.setLetterSpacing(QFont::AbsoluteSpacing, tracking);
    label->setFont(font);
    ViewInk::setInk(label, color);
    return label;
}

} // namespace

// ---- WeekStrip ------------------------------------------------------------------------------------------

WeekStrip::WeekStrip(QList<Day> days, QWidget *parent)
    : QWidget(parent)
    , m_days(std::move(days))
{
    setObjectName(QStringLiteral("week-strip"));
    // The days are painted and are not widgets, so this name is what describes the strip to a
    // screen reader. It is fixed text and has to be kept in step with fixtureWeek() and
    // selectedDay.
    setAccessibleName(QStringLiteral("Week of September 28, Tuesday the 29th selected"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// The height must agree with paintEvent(): 8 above the letter, 6 between the lines and 8 below the
// number, the two eights being the 16 here. With line heights of 13 and 15 that makes 50. Seven
// days ask for a width of 238.
QSize WeekStrip::sizeHint() const
{
    const QFont letter = textStyleFont(TextStyle::caption2, font());
    const QFont number = textStyleFont(TextStyle::caption, font());
    const int height = QFontMetrics(letter).height() + 6 + QFontMetrics(number).height() + 16;
    return {int(m_days.size()) * 34, height};
}

// Shares the width among the days with gaps of 3, rounding both edges of a cell instead of its
// width so that errors do not add up. At a width of 238 a cell is 220 / 7, about 31.43: cell 0
// spans 0 to 31, cell 1 spans 34 to 66, and cell 6 ends exactly at 238.
QRect WeekStrip::cellRect(int index) const
{
    const int count = int(m_days.size());
    // Also keeps an empty strip from dividing by zero below. The caller gets an empty rectangle
    // for an index outside the week.
    if (count == 0 || index < 0 || index >= count)
        return {};
    constexpr int spacing = 3;
    const double cell = (width() - spacing * (count - 1)) / double(count);
    const int left = int(std::lround(index * (cell + spacing)));
    const int right = int(std::lround(index * (cell + spacing) + cell));
    return {left, 0, right - left, height()};
}

void WeekStrip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor accent = TarselAppearance::accent().resolve(this);
    const QColor secondary = TarselAppearance::secondaryInk().resolve(this);
    const QColor primary = palette().color(QPalette::WindowText);
    QFont letterFont = textStyleFont(TextStyle::caption2, font());
    QFont numberFont = textStyleFont(TextStyle::caption, font());
    const int letterHeight = QFontMetrics(letterFont).height();
    for (int i = 0; i < m_days.size(); ++i) {
        // Compares the day's number and not its letter, because letters repeat within a week.
        const bool selected = m_days[i].second == QLatin1String(selectedDay);
        const QRect cell = cellRect(i);
        if (selected) {
            QPainterPath shape;
            shape.addRoundedRect(QRectF(cell), 8, 8);
            painter.fillPath(shape, TarselAppearance::selection().resolve(this));
        }
        painter.setFont(letterFont);
        painter.setPen(selected ? accent : secondary);
        painter.drawText(QRect(cell.left(), cell.top() + 8, cell.width(), letterHeight), Qt::AlignCenter,
                         m_days[i].first);
        // The same font object serves all the cells, so the weight is set on every pass; otherwise
        // the selected day's DemiBold would carry over to the days after it.
        numberFont.setWeight(selected ? QFont::DemiBold : QFont::Medium);
        painter.setFont(numberFont);
        painter.setPen(selected ? accent : primary);
        painter.drawText(QRect(cell.left(), cell.top() + 8 + letterHeight + 6, cell.width(),
                               QFontMetrics(numberFont).height()),
                         Qt::AlignCenter, m_days[i].second);
    }
}

// ---- CalendarRow ----------------------------------------------------------------------------------------

CalendarRow::CalendarRow(CalendarEvent event, bool isNext, bool isLast, QWidget *parent)
    : QWidget(parent)
    , m_event(std::move(event))
    , m_isNext(isNext)
    , m_isLast(isLast)
{
    setObjectName(QStringLiteral("calendar-row-%1").arg(m_event.id));
    // The row is presented as a single item, so its accessible name, put together in "spoken"
    // below, has to carry everything its labels show.
    AccessibleControls::markAsOneItem(this);
    const QColor secondary = TarselAppearance::secondaryInk().resolve(this);
    const bool isBreak = m_event.kind == CalendarEvent::Kind::breakTime;

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 10, 0, 10);
    row->setSpacing(9);
    QLabel *time = inked(m_event.time, TextStyle::caption2, QFont::Normal, secondary, this);
    // The fixed width makes the dots and titles of all rows line up, whatever the time text is.
    time->setFixedWidth(grownWithFont(38, time->font()));
    time->setObjectName(QStringLiteral("calendar-time"));
    row->addWidget(time, 0, Qt::AlignTop);
    // An empty placeholder that reserves the dot's place in the layout. paintEvent() finds it by
    // its object name and draws the circle there, so the name must match in both places.
    auto *dot = new QWidget(this);
    dot->setFixedSize(7, 11); // the dot with its 4 points above
    dot->setObjectName(QStringLiteral("calendar-dot"));
    row->addWidget(dot, 0, Qt::AlignTop);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(3);
    auto *titleLine = new QHBoxLayout;
    titleLine->setSpacing(5);
    QLabel *title = inked(m_event.title, TextStyle::caption, QFont::Medium,
                          isBreak ? secondary : palette().color(QPalette::WindowText), this);
    title->setObjectName(QStringLiteral("calendar-title"));
    title->setWordWrap(true);
    titleLine->addWidget(title, 1);
    // Gathers the texts in the order they are spoken. The first sample event becomes "09:00, Make
    // something great, NEXT, Focus · 60 min".
    QStringList spoken{m_event.time, m_event.title};
    if (m_isNext) {
        QLabel *next = ViewInk::styledLabel(QStringLiteral("NEXT"), TextStyle::caption2, this,
                                            QStringLiteral("calendar-next-tag"));
        QFont tag = next->font();
        tag.setWeight(QFont::DemiBold);
        tag.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
        next->setFont(tag);
        ViewInk::setInk(next, TarselAppearance::accent().resolve(this));
        titleLine->addWidget(next, 0, Qt::AlignTop);
        spoken << QStringLiteral("NEXT");
    }
    texts->addLayout(titleLine);
    // An event without a detail gets no label, so no blank line is left in the row and no empty
    // part in the spoken name.
    if (!m_event.detail.isEmpty()) {
        QLabel *detail = inked(m_event.detail, TextStyle::caption2, QFont::Normal, secondary, this);
        detail->setObjectName(QStringLiteral("calendar-detail"));
        detail->setWordWrap(true);
        texts->addWidget(detail);
        spoken << m_event.detail;
    }
    row->addLayout(texts, 1);
    setAccessibleName(spoken.join(QStringLiteral(", ")));
}

// The widget is only needed for the two colours that depend on the appearance; green and purple
// are constants. A value outside the listed kinds falls through to an invalid colour.
QColor CalendarRow::dotColor(CalendarEvent::Kind kind, const QWidget *widget)
{
    switch (kind) {
    case CalendarEvent::Kind::focus:
        return QColor::fromRgba(ViewInk::systemGreen);
    case CalendarEvent::Kind::meeting:
        return QColor::fromRgba(systemPurple);
    case CalendarEvent::Kind::breakTime:
        return TarselAppearance::secondaryInk().resolve(widget);
    case CalendarEvent::Kind::suggested:
        return TarselAppearance::accent().resolve(widget);
    }
    return {};
}

void CalendarRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The placeholder is a direct child of the row, so its position is already in the row's
    // coordinates. It is 11 high and the circle 7, so the offset of 4 sets the circle at its
    // bottom.
    if (auto *dot = findChild<QWidget *>(QStringLiteral("calendar-dot"))) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(dotColor(m_event.kind, this));
        painter.drawEllipse(QRectF(dot->x(), dot->y() + 4, 7, 7));
    }
    // Separates a row from the one below it, so the last row has none. The line starts at 54,
    // which is 38 for the time, 9 of spacing and 7 for the dot, the dot's right edge when the time
    // column is 38 wide.
    if (!m_isLast)
        painter.fillRect(QRect(54, height() - 1, width() - 54, 1), TarselAppearance::border().resolve(this));
}

// ---- TodayContextPanel ----------------------------------------------------------------------------------

TodayContextPanel::TodayContextPanel(QWidget *parent)
    : QScrollArea(parent)
{
    setObjectName(QStringLiteral("today-context-panel"));
    setAccessibleName(QStringLiteral("Your day"));
    // Its rows and buttons take the focus; the panel itself is no Tab stop.
    setFocusPolicy(Qt::NoFocus);
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    // Without a horizontal bar, long titles and details have to fit by wrapping, which CalendarRow
    // turns on for both labels.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFixedWidth(grownWithFont(panelWidth, font()));
    auto *content = new QWidget;
    content->setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    const QColor secondary = TarselAppearance::secondaryInk().resolve(this);
    const QColor accent = TarselAppearance::accent().resolve(this);

    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(18, 18, 18, 18);
    column->setSpacing(16);

    auto *header = new QHBoxLayout;
    auto *titles = new QVBoxLayout;
    titles->setSpacing(3);
    titles->addWidget(
        inked(QStringLiteral("YOUR DAY"), TextStyle::caption2, QFont::DemiBold, secondary, content, 1.0));
    titles->addWidget(inked(QStringLiteral("September 2026"), TextStyle::title3, QFont::DemiBold,
                            palette().color(QPalette::WindowText), content));
    header->addLayout(titles);
    header->addStretch(1);
    header->addSpacing(4);
    QLabel *symbol = ViewInk::symbolLabel(QStringLiteral("calendar"), accent, 18, content);
    symbol->setAccessibleName(QString());
    header->addWidget(symbol);
    column->addLayout(header);

    m_strip = new WeekStrip(fixtureWeek(), content);
    column->addWidget(m_strip);

    auto *line = new QWidget(content);
    line->setFixedHeight(1);
    line->setAutoFillBackground(true);
    QPalette linePalette = line->palette();
    linePalette.setColor(QPalette::Window, TarselAppearance::border().resolve(this));
    line->setPalette(linePalette);
    column->addWidget(line);

    auto *dayRow = new QHBoxLayout;
    dayRow->addWidget(inked(QStringLiteral("TUESDAY · SEPT 29"), TextStyle::caption2, QFont::DemiBold,
                            secondary, content, 0.6));
    dayRow->addStretch(1);
    // Fixed text, not a count: it has to match the six entries of fixtureCalendar().
    dayRow->addWidget(
        inked(QStringLiteral("6 items"), TextStyle::caption2, QFont::Normal, secondary, content));
    column->addLayout(dayRow);

    auto *agenda = new QVBoxLayout;
    agenda->setSpacing(0);
    const QList<CalendarEvent> events = fixtureCalendar();
    // The first event is tagged as next and the last one drops its separator. Both are recognised
    // by id, so ids must be unique; here they are 0 and 5. An empty list never enters the loop, so
    // first() and last() are not reached.
    for (const CalendarEvent &event : events)
        agenda->addWidget(
            new CalendarRow(event, event.id == events.first().id, event.id == events.last().id, content));
    column->addLayout(agenda);

    auto *closing = new QHBoxLayout;
    closing->setContentsMargins(0, 4, 0, 0);
    closing->setSpacing(6);
    closing->addWidget(ViewInk::symbolLabel(QStringLiteral("sun.max"), accent, 14, content), 0, Qt::AlignTop);
    auto *closingTexts = new QVBoxLayout;
    closingTexts->setSpacing(3);
    closingTexts->addWidget(inked(QStringLiteral("A little room to breathe"), TextStyle::caption,
                                  QFont::Medium, accent, content));
    // Refers to the 12:00 break in fixtureCalendar() and has to change with it.
    closingTexts->addWidget(inked(QStringLiteral("Lunch stays yours at noon."), TextStyle::caption2,
                                  QFont::Normal, secondary, content));
    closing->addLayout(closingTexts, 1);
    column->addLayout(closing);
    column->addStretch(1);
    // The content had no parent until now; the scroll area takes ownership here, once the layout
    // is complete.
    setWidget(content);
}

// The agenda shows the entries in this order without sorting, so they must be listed by start
// time. The ids also end up in the rows' object names, such as "calendar-row-0".
QList<CalendarEvent> TodayContextPanel::fixtureCalendar()
{
    using Kind = CalendarEvent::Kind;
    return {
        {0, QStringLiteral("09:00"), QStringLiteral("Make something great"), QStringLiteral("Focus · 60 min"),
         Kind::focus},
        {1, QStringLiteral("10:30"), QStringLiteral("Product catch-up"), QStringLiteral("30 min · Calendar"),
         Kind::meeting},
        {2, QStringLiteral("11:30"), QStringLiteral("A few thoughtful replies"),
         QStringLiteral("Suggested · 30 min"), Kind::suggested},
        {3, QStringLiteral("12:00"), QStringLiteral("Space for lunch and a walk"), QStringLiteral("A break"),
         Kind::breakTime},
        {4, QStringLiteral("14:00"), QStringLiteral("Design review"), QStringLiteral("30 min · Calendar"),
         Kind::meeting},
        {5, QStringLiteral("14:30"), QStringLiteral("Bring the launch together"),
         QStringLiteral("Suggested · 45 min"), Kind::suggested},
    };
}

// Monday to Sunday across a month's end, so the numbers run from 30 on to 1. The number is kept as
// text because the strip draws it and compares it with selectedDay as it stands.
QList<WeekStrip::Day> TodayContextPanel::fixtureWeek()
{
    return {{QStringLiteral("M"), QStringLiteral("28")}, {QStringLiteral("T"), QStringLiteral("29")},
            {QStringLiteral("W"), QStringLiteral("30")}, {QStringLiteral("T"), QStringLiteral("1")},
            {QStringLiteral("F"), QStringLiteral("2")},  {QStringLiteral("S"), QStringLiteral("3")},
            {QStringLiteral("S"), QStringLiteral("4")}};
}

// Collects the rows from the widget tree on each call, as no list of them is kept. It depends on
// the content widget set at the end of the constructor.
QList<CalendarRow *> TodayContextPanel::rows() const
{
    return widget()->findChildren<CalendarRow *>();
}

// A scroll area's paint events belong to its viewport, so the painter is opened on that and not on
// the panel. The inner block ends the painter before the base class handles the event.
void TodayContextPanel::paintEvent(QPaintEvent *event)
{
    {
        QPainter painter(viewport());
        QColor fill = TarselAppearance::panel().resolve(this);
        fill.setAlphaF(0.42);
        painter.fillRect(viewport()->rect(), fill);
    }
    QScrollArea::paintEvent(event);
}

} // namespace TarselMac

#include "moc_TodayContextPanel.cpp"
