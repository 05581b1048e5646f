/*
 * Draws the usage part of the settings window: spending totals, a bar chart of tokens per day and
 * a table with a row per teammate. The constructor builds the lasting widgets (busy bar, failure
 * text with a retry button, empty note), and refresh() then decides from the model's state which
 * of them is visible. Control runs in a loop: a button or a later showing calls load(), the model
 * changes state, its signal calls refresh(), and a Ready state with rows gets a newly built
 * report. The report is thrown away and rebuilt on each refresh, so code must not hold on to its
 * labels or chart.
 */
#include "TarselMac/Settings/UsageSettingsSection.h"

#include "TarselMac/Appearance/PageKit.h"
#include "TarselMac/Appearance/TarselAppearance.h"
#include "TarselMac/Appearance/ViewInk.h"
#include "TarselMac/Mascot/FlowerView.h"
#include "TarselMacCore/Usage/UsageModel.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QFrame>
#include <QGraphicsLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace TarselMac {

using TarselMacCore::TaskUsage;
using TarselMacCore::UsageModel;
using TarselMacCore::UsageReport;
namespace UsageFormat = TarselMacCore::UsageFormat;

namespace {

QColor secondary(const QWidget *widget)
{
    return TarselAppearance::secondaryInk().resolve(widget);
}

// The dim colour is resolved against the parent because the label does not exist yet. Without dim
// an invalid QColor is passed, meaning that no colour was chosen here.
QLabel *label(const QString &text, TextStyle style, QWidget *parent, bool dim = false)
{
    return PageKit::styledLabel(text, style, parent, {}, dim ? secondary(parent) : QColor());
}

// Makes a number cell for the table: medium weight marks the totals row, dim puts the number in
// the secondary ink. The font is copied, changed and set back, since a widget's font cannot be
// edited in place.
QLabel *figure(const QString &text, QWidget *parent, bool medium = false, bool dim = false)
{
    QLabel *made = label(text, TextStyle::body, parent, dim);
    QFont font = made->font();
    font.setStyleHint(QFont::Monospace);
    if (medium)
        font.setWeight(QFont::Medium);
    made->setFont(font);
    return made;
}

// A step of 1, 2 or 5 times a power of ten that gives at most four marks up to `top`.
qint64 niceStep(qint64 top)
{
    // Token counts are whole, so the step never goes below 1. This also keeps zero away from the
    // logarithm below.
    if (top <= 4)
        return 1;
    const double raw = double(top) / 4.0;
    // For a top of 1,300,000 raw is 325,000 and power 100,000; the factors 1 and 2 fall short and
    // 5 gives a step of 500,000. The axis then needs three steps and ends at 1,500,000. As top is
    // above 4 here, raw is above 1 and power at least 1, so the step stays a whole number.
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (const double factor : {1.0, 2.0, 5.0, 10.0}) {
        if (factor * power >= raw)
            return qint64(factor * power);
    }
    // Reached only if floating-point rounding leaves ten times power a hair below raw.
    return qint64(10 * power);
}

// Stacks a small dim title over a larger value. The box itself carries both as its accessible
// name, such as "Settled turns: 12", so the pair can be read as one item.
QWidget *stat(const QString &title, const QString &value, QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    column->addWidget(label(title, TextStyle::caption, box, true));
    QLabel *shown = label(value, TextStyle::title3, box);
    QFont font = shown->font();
    font.setWeight(QFont::DemiBold);
    shown->setFont(font);
    column->addWidget(shown);
    box->setAccessibleName(title + QStringLiteral(": ") + value);
    return box;
}

QFrame *divider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    // A plain line is drawn in the foreground colour; a raised or sunken one would use the
    // palette's light and dark shades instead.
    line->setFrameShadow(QFrame::Plain);
    ViewInk::setInk(line, secondary(parent));
    return line;
}

} // namespace

// Fixed text used as the chart's accessible name. It does not look at the data, so the span of
// days in the report's byDay has to agree with the 14 stated here.
QString UsageSettingsSection::chartName()
{
    return QStringLiteral("Tokens, last 14 days, by the day each task started");
}

UsageSettingsSection::UsageSettingsSection(UsageModel *model, QWidget *parent)
    : QGroupBox(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("native-usage"));
    setAccessibleName(QStringLiteral("Usage"));
    auto *column = new QVBoxLayout(this);

    auto *header = new QHBoxLayout;
    QLabel *title = label(QStringLiteral("Usage"), TextStyle::headline, this);
    header->addWidget(title);
    header->addStretch(1);
    auto *reload = new QToolButton(this);
    reload->setObjectName(QStringLiteral("native-usage-refresh"));
    ViewInk::setPaletteSymbol(reload, QStringLiteral("arrow.clockwise"));
    reload->setText(QStringLiteral("↻"));
    reload->setAutoRaise(true);
    reload->setAccessibleName(QStringLiteral("Refresh usage"));
    reload->setToolTip(QStringLiteral("Refresh usage"));
    header->addWidget(reload);
    column->addLayout(header);

    // Holds the widgets that take turns being visible. Reports are appended here later, which
    // keeps them above the footer however often they are replaced.
    m_content = new QVBoxLayout;
    column->addLayout(m_content);
    m_loading = new QProgressBar(this);
    // An equal minimum and maximum of zero turns the bar into a busy indicator with no percentage.
    m_loading->setRange(0, 0);
    m_loading->setTextVisible(false);
    m_loading->setMaximumWidth(80);
    m_loading->setObjectName(QStringLiteral("native-usage-loading"));
    m_loading->setAccessibleName(QStringLiteral("Loading usage"));
    m_content->addWidget(m_loading);

    m_failed = new QWidget(this);
    auto *failed = new QVBoxLayout(m_failed);
    failed->setContentsMargins(0, 0, 0, 0);
    m_failure = label({}, TextStyle::body, m_failed, true);
    m_failure->setObjectName(QStringLiteral("native-usage-failure"));
    m_failure->setWordWrap(true);
    failed->addWidget(m_failure);
    auto *again = new QPushButton(QStringLiteral("Try again"), m_failed);
    again->setObjectName(QStringLiteral("native-usage-retry"));
    again->setAccessibleName(QStringLiteral("Try again"));
    failed->addWidget(again, 0, Qt::AlignLeft);
    m_content->addWidget(m_failed);

    m_empty = label(QStringLiteral("Nothing spent yet — figures appear after a teammate’s first turn."),
                    TextStyle::body, this, true);
    m_empty->setObjectName(QStringLiteral("native-usage-empty"));
    m_empty->setWordWrap(true);
    m_content->addWidget(m_empty);

    QLabel *footer =
        label(QStringLiteral("Tokens and cost per teammate, added up from every settled turn. Only engines "
                             "that report a price show one."),
              TextStyle::caption, this, true);
    footer->setWordWrap(true);
    column->addWidget(footer);

    connect(reload, &QToolButton::clicked, this, &UsageSettingsSection::load);
    connect(again, &QPushButton::clicked, this, &UsageSettingsSection::load);
    if (m_model)
        connect(m_model, &UsageModel::stateChanged, this, &UsageSettingsSection::refresh);
    // The signal tells only of later changes, so the model's present state is read once here. This
    // must come after the widgets above are made, because refresh() uses them without checking.
    refresh();
}

// Shared by the reload button, the retry button and showEvent(). Without a model it does nothing,
// and the section stays in its loading look.
void UsageSettingsSection::load()
{
    if (m_model) {
        auto loading = m_model->load();
        Q_UNUSED(loading); // runs on; the state it sets redraws the section
    }
}

// Spontaneous show events come from the window system, for instance when a minimised window is
// restored, and do not start a reload.
void UsageSettingsSection::showEvent(QShowEvent *event)
{
    QGroupBox::showEvent(event);
    // The pane loads the first report. Turns settle while Settings is closed or on another tab, so each
    // later showing reads the figures again rather than keep saying nothing was spent.
    if (m_shownBefore && !event->spontaneous())
        load();
    m_shownBefore = true;
}

void UsageSettingsSection::refresh()
{
    // Taken by value, so the pointers into it below stay valid for the whole method even if the
    // model moves on. A missing model counts as Loading.
    const UsageModel::State state = m_model ? m_model->state() : UsageModel::State(UsageModel::Loading{});
    m_loading->setVisible(std::holds_alternative<UsageModel::Loading>(state));
    const auto *failed = std::get_if<UsageModel::Failed>(&state);
    m_failed->setVisible(failed);
    if (failed)
        m_failure->setText(failed->message);
    const auto *ready = std::get_if<UsageModel::Ready>(&state);
    m_empty->setVisible(ready && ready->report.rows.isEmpty());
    // Deleting the widget also takes it out of the layout. It is done at once rather than with
    // deleteLater(), so an old and a new report never stand side by side. On any state other than
    // Ready with rows, the section is left with no report.
    delete m_report;
    m_report = nullptr;
    if (ready && !ready->report.rows.isEmpty()) {
        m_report = reportView(ready->report);
        m_content->addWidget(m_report);
        m_report->show(); // at once, not on the layout's next turn: readers see the new report now
    }
}

QWidget *UsageSettingsSection::reportView(const UsageReport &report)
{
    auto *view = new QWidget(this);
    view->setObjectName(QStringLiteral("native-usage-report"));
    auto *column = new QVBoxLayout(view);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(figures(report, view));
    column->addWidget(chart(report, view));
    column->addWidget(table(report, view));
    // The caption is optional; without one the report ends at the table.
    if (report.costCaption) {
        QLabel *caption = label(*report.costCaption, TextStyle::caption, view, true);
        caption->setObjectName(QStringLiteral("native-usage-caption"));
        caption->setWordWrap(true);
        column->addWidget(caption);
    }
    return view;
}

// The totals: settled turns, tokens and the reported cost.
QWidget *UsageSettingsSection::figures(const UsageReport &report, QWidget *view)
{
    auto *figures = new QWidget(view);
    figures->setObjectName(QStringLiteral("native-usage-figures"));
    auto *row = new QHBoxLayout(figures);
    row->setContentsMargins(0, 0, 0, 0);
    // The three figures below get the same stretch, so they share the width evenly whatever their
    // text.
    row->setSpacing(10);
    const QString turns = QString::number(report.total.turns);
    const QString tokens = UsageFormat::tokens(report.total.tokens());
    const QString cost = UsageFormat::usd(report.total.costUsd);
    row->addWidget(stat(QStringLiteral("Settled turns"), turns, figures), 1);
    row->addWidget(stat(QStringLiteral("Total tokens"), tokens, figures), 1);
    row->addWidget(stat(QStringLiteral("Reported cost"), cost, figures), 1);
    figures->setAccessibleName(
        QStringLiteral("Settled turns %1, Total tokens %2, Reported cost %3").arg(turns, tokens, cost));
    return figures;
}

// The chart: one bar per day in the accent colour, y marks at round values written as token counts.
QChartView *UsageSettingsSection::chart(const UsageReport &report, QWidget *view)
{
    // Colours are resolved while the chart is built, and each refresh builds a new chart with the
    // colours of that moment.
    const bool dark = TarselAppearance::colorScheme(this) == ColorScheme::dark;
    auto *set = new QBarSet(QStringLiteral("Tokens"));
    set->setColor(TarselAppearance::accent().resolve(this));
    set->setBorderColor(Qt::transparent);
    QStringList days;
    qint64 top = 0;
    // Bar, label and maximum are gathered in one pass, so the bar and the label of a day have the
    // same position.
    for (const UsageReport::DayPoint &point : report.byDay) {
        set->append(double(point.tokens));
        // Only the day of the month is shown, in local time. A category axis keeps each label
        // once, so labels must not repeat; a day number comes back after 28 days at the earliest,
        // which leaves a 14-day span without duplicates.
        days.append(QLocale().toString(point.day.toLocalTime().date(), QStringLiteral("d")));
        top = std::max(top, point.tokens);
    }
    auto *series = new QBarSeries;
    series->append(set);
    series->setBarWidth(0.7);
    auto *chart = new QChart;
    // The theme goes first, because setting one overwrites colours and fonts already customised on
    // the chart.
    chart->setTheme(dark ? QChart::ChartThemeDark : QChart::ChartThemeLight);
    chart->addSeries(series);
    chart->legend()->hide();
    chart->setBackgroundVisible(false);
    chart->setPlotAreaBackgroundVisible(false);
    // Room above the plot for the top value's label, which sits on the plot's top edge.
    chart->setMargins(
        QMargins(0, QFontMetrics(textStyleFont(TextStyle::caption2, font())).height() / 2 + 2, 0, 0));
    chart->layout()->setContentsMargins(0, 0, 0, 0);
    set->setColor(TarselAppearance::accent().resolve(this));
    auto *x = new QBarCategoryAxis;
    x->append(days);
    x->setGridLineVisible(false);
    // The axis has to be on the chart before the series can be attached to it; the same goes for
    // the y axis below.
    chart->addAxis(x, Qt::AlignBottom);
    series->attachAxis(x);
    // A category axis is used for numbers because it accepts ready-made text for its marks, here
    // the shortened token counts.
    auto *y = new QCategoryAxis;
    y->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    const qint64 step = niceStep(top);
    // Rounds up, so the highest bar fits under the last mark: a top of 5 gives a step of 2, three
    // marks and a range of 0 to 6. At least one mark is kept, so with no tokens at all the range
    // is 0 to 1 rather than empty.
    const qint64 marks = std::max<qint64>(1, (top + step - 1) / step);
    y->setRange(0, double(marks * step));
    // Values must be appended in rising order, since the axis ignores one that is not above the
    // last.
    for (qint64 mark = 0; mark <= marks; ++mark)
        y->append(UsageFormat::tokens(mark * step), double(mark * step));
    chart->addAxis(y, Qt::AlignLeft);
    series->attachAxis(y);
    const QColor ink = secondary(this);
    x->setLabelsColor(ink);
    y->setLabelsColor(ink);
    // The chart theme's own lines are drawn for a chart on its own page; beside text they must stay faint.
    QColor rule = ink;
    rule.setAlphaF(0.25);
    y->setGridLineColor(rule);
    x->setLinePenColor(rule);
    y->setLinePenColor(rule);
    QFont axisFont = textStyleFont(TextStyle::caption2, font());
    x->setLabelsFont(axisFont);
    y->setLabelsFont(axisFont);
    // The view takes ownership of the chart, which already owns its series and axes, so deleting
    // the report frees them all.
    auto *chartView = new QChartView(chart, view);
    chartView->setObjectName(QStringLiteral("native-usage-chart"));
    chartView->setAccessibleName(chartName());
    chartView->setRenderHint(QPainter::Antialiasing);
    chartView->setFixedHeight(120);
    chartView->setStyleSheet(QStringLiteral("background: transparent"));
    chartView->setFrameShape(QFrame::NoFrame);
    return chartView;
}

// The table: a grid of labels, numbers aligned at the trailing edge.
QWidget *UsageSettingsSection::table(const UsageReport &report, QWidget *view)
{
    // The totals come ready from the report and are not added up from the rows below.
    const QString turns = QString::number(report.total.turns);
    const QString tokens = UsageFormat::tokens(report.total.tokens());
    const QString cost = UsageFormat::usd(report.total.costUsd);
    auto *table = new QWidget(view);
    table->setObjectName(QStringLiteral("native-usage-table"));
    auto *grid = new QGridLayout(table);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(6);
    const Qt::Alignment trailing = Qt::AlignRight | Qt::AlignVCenter;
    // Current grid row. Headings take 0 and a divider 1; with three teammates their rows are 2 to
    // 4, the second divider is 5 and the totals are 6.
    int line = 0;
    const QStringList headings{QStringLiteral("Teammate"), QStringLiteral("Turns"), QStringLiteral("Tokens"),
                               QStringLiteral("Cost")};
    for (int col = 0; col < headings.size(); ++col) {
        QLabel *heading = label(headings[col], TextStyle::caption, table, true);
        QFont font = heading->font();
        font.setWeight(QFont::Medium);
        heading->setFont(font);
        grid->addWidget(heading, line, col, col == 0 ? Qt::AlignLeft | Qt::AlignVCenter : trailing);
    }
    grid->addWidget(divider(table), ++line, 0, 1, 4);
    for (const UsageReport::Row &entry : report.rows) {
        ++line;
        auto *who = new QWidget(table);
        // Named by id rather than by display name, as are the token and cost cells, so each can be
        // looked up even if two teammates share a name.
        who->setObjectName(QStringLiteral("native-usage-row-") + entry.id);
        auto *whoRow = new QHBoxLayout(who);
        whoRow->setContentsMargins(0, 0, 0, 0);
        whoRow->setSpacing(6);
        auto *flower = new FlowerView(entry.color, false, -4, who);
        flower->setFixedSize(18, 18);
        flower->setAccessibleName(QString());
        whoRow->addWidget(flower);
        whoRow->addWidget(label(entry.name, TextStyle::body, who));
        grid->addWidget(who, line, 0, Qt::AlignLeft | Qt::AlignVCenter);
        const QString rowTurns = QString::number(entry.usage.turns);
        const QString rowTokens = UsageFormat::tokens(entry.usage.tokens());
        const QString rowCost = UsageFormat::usd(entry.usage.costUsd);
        grid->addWidget(figure(rowTurns, table, false, true), line, 1, trailing);
        QLabel *tokensLabel = figure(rowTokens, table);
        tokensLabel->setObjectName(QStringLiteral("native-usage-tokens-") + entry.id);
        // The cell shows one token count; the tooltip splits it into input and output.
        tokensLabel->setToolTip(UsageFormat::tokens(entry.usage.input) + QStringLiteral(" in · ") +
                                UsageFormat::tokens(entry.usage.output) + QStringLiteral(" out"));
        grid->addWidget(tokensLabel, line, 2, trailing);
        QLabel *costLabel = figure(rowCost, table, false, !entry.usage.costUsd);
        costLabel->setObjectName(QStringLiteral("native-usage-cost-") + entry.id);
        grid->addWidget(costLabel, line, 3, trailing);
        // All four values go into one arg() call, which fills the places in a single pass. With
        // chained calls, a teammate name containing "%2" would itself be filled in.
        who->setAccessibleName(
            QStringLiteral("%1, %2 turns, %3 tokens, cost %4").arg(entry.name, rowTurns, rowTokens, rowCost));
    }
    grid->addWidget(divider(table), ++line, 0, 1, 4);
    ++line;
    QLabel *all = label(QStringLiteral("All teammates"), TextStyle::body, table);
    QFont medium = all->font();
    medium.setWeight(QFont::Medium);
    all->setFont(medium);
    grid->addWidget(all, line, 0, Qt::AlignLeft | Qt::AlignVCenter);
    QLabel *totalTurns = figure(turns, table, true);
    QLabel *totalTokens = figure(tokens, table, true);
    QLabel *totalCost = figure(cost, table, true);
    totalCost->setObjectName(QStringLiteral("native-usage-total-cost"));
    grid->addWidget(totalTurns, line, 1, trailing);
    grid->addWidget(totalTokens, line, 2, trailing);
    grid->addWidget(totalCost, line, 3, trailing);
    // The name column takes all spare width, which keeps the number columns narrow and at the
    // trailing edge.
    grid->setColumnStretch(0, 1);
    return table;
}

} // namespace TarselMac

#include "moc_UsageSettingsSection.cpp"
