/*
 * Shows one teammate's runs and permission answers, drawn from a BotActivityModel that the view
 * takes over as its child. The constructor builds the header, tabs and stacked pages first,
 * connects the signals after that, and fills everything through refresh() last. From then on
 * control goes one way: a button, a tab or a show event starts a load or changes the tab, the
 * model emits changed, and refresh() picks the page to display. Run rows are real widgets rebuilt
 * when the list of runs differs, while audit rows are painted by a delegate from model roles.
 */
#include "TarselMac/TeammateDetail/BotActivityView.h"

#include "TarselMac/Appearance/PageKit.h"
#include "TarselMac/Appearance/SymbolRegistry.h"
#include "TarselMac/Appearance/TarselAppearance.h"
#include "TarselMac/Appearance/ViewInk.h"
#include "TarselMac/Messages/MarkdownMessageView.h"
#include "TarselMac/TeammateDetail/TeammateDetailParts.h"
#include "TarselMacCore/Dates/LocaleDateText.h"
#include "TarselMacCore/TeammateActivity/BotActivityAuditList.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>

namespace TarselMac {

using namespace TarselMacCore;
using namespace TeammateDetailParts;

namespace {

// Reads the value as milliseconds since the Unix epoch in UTC. The cast to qint64 drops any
// fraction, so 1500.9 becomes 1500 ms, one and a half seconds after the epoch.
QString timeText(double at)
{
    return LocaleDateText::dayMonthTime(QDateTime::fromMSecsSinceEpoch(qint64(at), QTimeZone::utc()));
}

} // namespace

BotActivityView::BotActivityView(const QString &botName, BotActivityModel *model, Tab initialTab,
                                 Actions actions, bool workbenchLayout, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_actions(std::move(actions))
    , m_tab(initialTab)
{
    // The view becomes the model's parent, so the model is destroyed with it. The pointer is
    // dereferenced here without a check, so callers must pass a real model.
    model->setParent(this);
    setObjectName(QStringLiteral("bot-activity"));
    setAccessibleName(botName + u"\u2019s activity");
    // The minimum size is for the view as a sheet of its own. In the workbench layout the
    // surrounding pane decides the size, and a floor of 600 by 520 could force that pane wider.
    if (!workbenchLayout)
        setMinimumSize(600, 520);

    const SheetFrame frame =
        sheetFrame(this, botName + u"\u2019s activity",
                   QStringLiteral("What it set out to do, and every permission it asked for."),
                   QStringLiteral("activity"));
    // The Reload button has to exist before addContent(), which links the failure page's retry
    // button to it.
    QPushButton *reload = addHeaderButtons(frame.header);
    addTabs(frame.column);
    addContent(frame.column, reload);
    // Connecting comes after all the pages are built, because a tab change runs refresh(), which
    // touches widgets on each page. The widget pointers have no initial value in the class, so an
    // earlier refresh() would read garbage.
    wireControls();
    refresh();
}

// The header's "Reload" and, where there is something to close, "Done".
QPushButton *BotActivityView::addHeaderButtons(QHBoxLayout *header)
{
    QPushButton *reload = button(QStringLiteral("Reload"), QStringLiteral("activity-reload"), this);
    ViewInk::setPaletteSymbol(reload, QStringLiteral("arrow.clockwise.circle.fill"));
    header->addWidget(reload);
    // "Done" only where there is something to close: the workbench's pane stays until its strip closes it.
    if (m_actions.close) {
        QPushButton *done = button(QStringLiteral("Done"), QStringLiteral("activity-done"), this);
        header->addWidget(done);
        connect(done, &QPushButton::clicked, this, [this] { m_actions.close(); });
    }

    // The result arrives through the model's changed signal, so the detached task needs no
    // follow-up here.
    connect(reload, &QPushButton::clicked, this, [this] {
        if (m_model)
            runDetached(m_model->load());
    });
    return reload;
}

void BotActivityView::addTabs(QVBoxLayout *column)
{
    m_tabs = new QTabBar(this);
    m_tabs->setObjectName(QStringLiteral("activity-tabs"));
    m_tabs->setAccessibleName(QStringLiteral("Show"));
    m_tabs->addTab(QStringLiteral("Why"));
    m_tabs->addTab(QStringLiteral("Approvals"));
    m_tabs->setDrawBase(false);
    m_tabs->setExpanding(false);
    // The starting tab is selected while currentChanged is still unconnected, so this does not
    // trigger setTab() or a refresh of pages that are not built yet.
    m_tabs->setCurrentIndex(m_tab == Tab::why ? 0 : 1);
    column->addWidget(m_tabs, 0, Qt::AlignHCenter);
}

// The content: loading, failed (with "Try again"), or the Why and Approvals pages.
void BotActivityView::addContent(QVBoxLayout *column, QPushButton *reload)
{
    m_content = new QStackedWidget(this);
    column->addWidget(m_content, 1);

    m_spinner =
        PageKit::loadingPage(m_content, QStringLiteral("activity-loading"), QStringLiteral("Loading"));
    m_content->addWidget(m_spinner);

    m_failed =
        new EmptyState(QStringLiteral("exclamationmark.triangle"), QStringLiteral("Activity unavailable"),
                       QString(), m_content, QStringLiteral("activity-unavailable"));
    QPushButton *retry =
        m_failed->addAction(QStringLiteral("Try again"), QStringLiteral("activity-try-again"));
    m_content->addWidget(m_failed);

    // Retrying clicks the Reload button instead of calling the model, so both take the same path
    // and a change to how reloading works is made in one place.
    connect(retry, &QPushButton::clicked, reload, &QPushButton::click);
    addWhyPages();
    addApprovalPages();
}

// Why: what each run set out to do.
void BotActivityView::addWhyPages()
{
    const QColor secondary = TarselAppearance::secondaryInk().resolve(this);
    m_whyPages = new QStackedWidget(m_content);
    m_noRuns = new EmptyState(QStringLiteral("sparkles"), QStringLiteral("No runs yet"),
                              QStringLiteral("Each finished run records what the teammate meant to do."),
                              m_whyPages, QStringLiteral("activity-no-runs"));
    // The order of the pages matters: refresh() selects them by number, with 0 for the empty state
    // and 1 for the scrolling runs.
    m_whyPages->addWidget(m_noRuns);
    auto *runsScroll = new QScrollArea(m_whyPages);
    // Its controls take the focus and Tab scrolls to each; the area itself is no Tab stop.
    runsScroll->setFocusPolicy(Qt::NoFocus);
    runsScroll->setObjectName(QStringLiteral("activity-runs"));
    runsScroll->setAccessibleName(QStringLiteral("Runs"));
    runsScroll->setWidgetResizable(true);
    runsScroll->setFrameShape(QFrame::NoFrame);
    m_runsHolder = new QWidget(runsScroll);
    m_runsColumn = new QVBoxLayout(m_runsHolder);
    m_runsColumn->setSpacing(10);
    // The stretch pushes the rows to the top when they do not fill the area. It must stay the last
    // item, since rebuildRuns() clears everything in front of it and inserts new rows there.
    m_runsColumn->addStretch(1);
    runsScroll->setWidget(m_runsHolder);
    m_whyPages->addWidget(runsScroll);
    m_content->addWidget(m_whyPages);
}

// Approvals: every permission asked for and its answer.
void BotActivityView::addApprovalPages()
{
    const QColor secondary = TarselAppearance::secondaryInk().resolve(this);
    m_approvalPages = new QStackedWidget(m_content);
    m_noAudit =
        new EmptyState(QStringLiteral("checkmark.seal.fill"), QStringLiteral("No permissions asked yet"),
                       QStringLiteral("When this teammate asks to run a tool, your answer is recorded here."),
                       m_approvalPages, QStringLiteral("activity-no-audit"));
    // As with the runs, page 0 is the empty state and page 1 the list, and refresh() relies on
    // those numbers.
    m_approvalPages->addWidget(m_noAudit);
    auto *auditPage = new QWidget(m_approvalPages);
    auto *auditColumn = new QVBoxLayout(auditPage);
    auditColumn->setContentsMargins(0, 0, 0, 0);
    m_tally = label(QString(), TextStyle::caption, auditPage, QStringLiteral("activity-tally"), secondary);
    auditColumn->addWidget(m_tally);
    m_auditRows = new BotActivityAuditList(m_model, this);
    m_auditList = new QListView(auditPage);
    m_auditList->setObjectName(QStringLiteral("activity-audit"));
    m_auditList->setAccessibleName(QStringLiteral("Permission answers"));
    m_auditList->setModel(m_auditRows);
    m_auditList->setItemDelegate(new AuditEntryDelegate(m_auditList));
    // This holds because the delegate's size hint depends on the fonts and the width and ignores
    // the entry, so one measured row stands for the rest. A delegate with heights that vary by
    // entry would need this turned off.
    m_auditList->setUniformItemSizes(true);
    m_auditList->setSelectionMode(QAbstractItemView::SingleSelection);
    m_auditList->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_auditList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auditColumn->addWidget(m_auditList, 1);
    m_loadOlder = button(QStringLiteral("Load older"), QStringLiteral("activity-load-older"), auditPage);
    auditColumn->addWidget(m_loadOlder, 0, Qt::AlignHCenter);
    m_approvalPages->addWidget(auditPage);
    m_content->addWidget(m_approvalPages);
}

void BotActivityView::wireControls()
{
    // Tab 0 is Why and tab 1 is Approvals, the same mapping that addTabs() and setTab() use. All
    // three must change together if a tab is added.
    connect(m_tabs, &QTabBar::currentChanged, this,
            [this](int index) { setTab(index == 0 ? Tab::why : Tab::approvals); });
    connect(m_loadOlder, &QPushButton::clicked, this, [this] {
        if (m_model)
            runDetached(m_model->loadMore());
    });
    // Each later update of the model reaches the screen through this connection; the load calls
    // themselves never touch a widget.
    connect(m_model, &BotActivityModel::changed, this, &BotActivityView::refresh);
}

// Serves both callers in code and the tab bar's own signal. Setting the index from code emits
// currentChanged, which calls back here once; the nested call sets the same index again, which
// emits nothing, so the recursion ends there.
void BotActivityView::setTab(Tab tab)
{
    m_tab = tab;
    m_tabs->setCurrentIndex(tab == Tab::why ? 0 : 1);
    refresh();
}

// Loads without asking whether the model already holds data, so a view that was hidden and comes
// back picks up runs and answers recorded in the meantime.
void BotActivityView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_model)
        runDetached(m_model->load());
}

void BotActivityView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), TarselAppearance::canvas().resolve(this));
}

// Brings the widgets in line with the model and the chosen tab. The checks run in order of
// priority: a failure hides everything else, then comes the spinner, and after those the tab pages
// are updated and shown.
void BotActivityView::refresh()
{
    if (!m_model)
        return;
    const BotActivityModel::Phase &phase = m_model->phase();
    // A failure replaces the tab pages even if runs or answers from an earlier load are still
    // held. Returning here leaves those pages as they were, ready for the next successful refresh.
    if (phase.kind == BotActivityModel::Phase::Kind::failed) {
        m_failed->setTexts(QStringLiteral("Activity unavailable"), phase.message);
        m_content->setCurrentWidget(m_failed);
        return;
    }
    // The spinner appears when there is nothing to show yet. During a reload with runs or answers
    // present, the old content stays visible instead of flashing away.
    if (phase.kind == BotActivityModel::Phase::Kind::loading && m_model->runs().isEmpty() &&
        m_model->audit().isEmpty()) {
        m_content->setCurrentWidget(m_spinner);
        return;
    }
    // Rows are recreated when the runs really differ. Otherwise a tab change or a newly loaded
    // page of answers would destroy the run widgets, and with them the keyboard focus inside a
    // row.
    if (m_model->runs() != m_shownRuns)
        rebuildRuns();
    m_whyPages->setCurrentIndex(m_model->runs().isEmpty() ? 0 : 1);
    const BotActivityModel::ApprovalCounts counts = m_model->approvalCounts();
    // With 3 allowed, 1 denied and 2 by rules, this reads "3 allowed · 1 denied · 2 by your
    // rules".
    m_tally->setText(QString::number(counts.allowed) + u" allowed \u00B7 " + QString::number(counts.denied) +
                     u" denied \u00B7 " + QString::number(counts.rules) + u" by your rules");
    m_tally->setAccessibleName(m_tally->text());
    m_approvalPages->setCurrentIndex(m_model->audit().isEmpty() ? 0 : 1);
    // An empty nextBefore() means no older page can be asked for, so the button disappears. While
    // a page is on its way the button stays visible but disabled, which stops a second click from
    // requesting it again.
    m_loadOlder->setVisible(m_model->nextBefore().has_value());
    m_loadOlder->setText(m_model->loadingMore() ? QStringLiteral("Loading\u2026")
                                                : QStringLiteral("Load older"));
    m_loadOlder->setAccessibleName(m_loadOlder->text());
    m_loadOlder->setEnabled(!m_model->loadingMore());
    m_content->setCurrentWidget(m_tab == Tab::why ? static_cast<QWidget *>(m_whyPages) : m_approvalPages);
}

// Remembers the runs it draws, so that refresh() can compare against them next time, then replaces
// all the rows.
void BotActivityView::rebuildRuns()
{
    m_shownRuns = m_model->runs();
    // One item is left over on purpose: the trailing stretch. takeAt() hands over the layout item
    // but does not delete its widget, so both are deleted here.
    while (m_runsColumn->count() > 1) {
        QLayoutItem *item = m_runsColumn->takeAt(0);
        delete item->widget();
        delete item;
    }
    int index = 0;
    // The index grows with each row, which keeps the model's order and leaves the stretch at the
    // end.
    for (const WhyRun &run : m_shownRuns)
        m_runsColumn->insertWidget(index++, runRow(run, m_runsHolder));
}

// Builds the widget for one run, owned by the given parent. Its parts are added from top to
// bottom, and those the run lacks are left out, so rows differ in height.
QWidget *BotActivityView::runRow(const WhyRun &run, QWidget *parent)
{
    const QColor secondary = TarselAppearance::secondaryInk().resolve(this);
    auto *row = new QWidget(parent);
    row->setObjectName(u"activity-run-" + run.runId);
    row->setAccessibleName(run.title());
    auto *column = new QVBoxLayout(row);
    column->setContentsMargins(4, 4, 4, 4);
    column->setSpacing(6);
    auto *top = new QHBoxLayout;
    QLabel *title = label(run.title(), TextStyle::headline, row, QStringLiteral("run-title"));
    title->setWordWrap(true);
    top->addWidget(title, 1);
    // Green is for the exact outcome "done"; any other value, including one added later, is shown
    // in orange.
    QLabel *outcome = label(run.outcomeLabel(), TextStyle::caption, row, QStringLiteral("run-outcome"),
                            QColor::fromRgba(run.outcome == u"done" ? systemGreen : ViewInk::systemOrange));
    QFont semibold = outcome->font();
    semibold.setWeight(QFont::DemiBold);
    outcome->setFont(semibold);
    top->addWidget(outcome, 0, Qt::AlignTop);
    column->addLayout(top);
    column->addWidget(
        label(timeText(run.at), TextStyle::caption, row, QStringLiteral("run-time"), secondary));
    // At most five decisions are listed. mid() copes with shorter lists: of eight decisions the
    // first five appear, of two both do.
    for (const QString &decision : run.decisions.mid(0, 5)) {
        QLabel *line = label(u"\u21B3 " + decision, TextStyle::callout, row, QStringLiteral("run-decision"));
        line->setWordWrap(true);
        column->addWidget(line);
    }
    // The assumption may be absent or present but empty; both leave the line out, so the prefix
    // never stands alone.
    if (run.hypothesis && !run.hypothesis->isEmpty()) {
        QLabel *line = label(u"Assumed: " + *run.hypothesis, TextStyle::callout, row,
                             QStringLiteral("run-assumed"), secondary);
        line->setWordWrap(true);
        column->addWidget(line);
    }
    if (run.findings && !run.findings->isEmpty()) {
        // What the run learned is the teammate's own reply: Markdown, drawn as the conversation draws it.
        column->addWidget(label(QStringLiteral("Learned:"), TextStyle::callout, row,
                                QStringLiteral("run-learned-title"), secondary));
        auto *findings = new MarkdownMessageView(*run.findings, row);
        findings->setObjectName(QStringLiteral("run-learned"));
        findings->setAccessibleName(QStringLiteral("What the run learned"));
        column->addWidget(findings);
    }
    QPushButton *open =
        button(QStringLiteral("Open conversation"), QStringLiteral("run-open-conversation"), row, true);
    // The thread id is copied into the handler because the run is a reference into a list that a
    // later refresh may replace. Either action may be unset, and calling an empty std::function
    // would throw, so each is tested first.
    connect(open, &QPushButton::clicked, this, [this, threadId = run.threadId] {
        if (m_actions.openThread)
            m_actions.openThread(threadId);
        if (m_actions.close)
            m_actions.close();
    });
    column->addWidget(open, 0, Qt::AlignLeft);
    return row;
}

// ---- the audit rows ----

namespace {

constexpr int rowPadding = 6;
constexpr int symbolSide = 16;

} // namespace

// Reserves two summary lines whether or not the summary needs them, which keeps all rows the same
// height. With a body line of 16 and a caption line of 13, that is 12 + 32 + 2 + 13 = 59 pixels.
QSize AuditEntryDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    const QFontMetrics body(option.font);
    const QFontMetrics caption(textStyleFont(TextStyle::caption, option.font));
    return {option.rect.width(), rowPadding * 2 + body.lineSpacing() * 2 + 2 + caption.lineSpacing()};
}

// Draws from the back to the front: selection, symbol, summary, caption. The painter is shared
// with the other rows, so its pen and font are saved at the start and restored at the end.
void AuditEntryDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                               const QModelIndex &index) const
{
    painter->save();
    const auto *view = qobject_cast<const QWidget *>(option.widget);
    if (option.state & QStyle::State_Selected)
        painter->fillRect(option.rect, TarselAppearance::selection().resolve(view));
    // Two decisions are recognised by name, "denied" and "auto". Anything else gets the plain
    // check mark, and green is used for everything but a denial.
    const QString decision = index.data(BotActivityAuditList::DecisionRole).toString();
    const bool denied = decision == u"denied";
    const QString symbol = denied                ? QStringLiteral("hand.raised.fill")
                           : decision == u"auto" ? QStringLiteral("checkmark.seal.fill")
                                                 : QStringLiteral("checkmark.circle.fill");
    const QColor tint = QColor::fromRgba(denied ? ViewInk::systemOrange : TeammateDetailParts::systemGreen);
    const QRect area = option.rect.adjusted(rowPadding, rowPadding, -rowPadding, -rowPadding);
    const QFontMetrics body(option.font);
    // The pixmap is requested for the device's pixel ratio, so the symbol stays sharp on
    // high-density screens while it still fills a square of 16 logical pixels.
    painter->drawPixmap(
        QRect(area.left(), area.top() + 1, symbolSide, symbolSide),
        SymbolRegistry::tintedPixmap(symbol, tint, symbolSide, painter->device()->devicePixelRatioF()));
    const QRect text = area.adjusted(symbolSide + 10, 0, 0, 0);
    painter->setPen(option.palette.text().color());
    painter->setFont(option.font);
    const QRect summaryRect(text.left(), text.top(), text.width(), body.lineSpacing() * 2);
    const QString summary = index.data(BotActivityAuditList::SummaryRole).toString();
    // Two lines at most: the second is elided when the summary goes on.
    QString first = summary, second;
    // Finds the longest beginning of the summary that fits the width, trying the full length first
    // so that a short summary is measured once. The result is 0 for an empty summary, or when not
    // even one character fits.
    const int fits = [&] {
        for (int n = int(summary.size()); n > 0; --n) {
            if (body.horizontalAdvance(summary.left(n)) <= text.width())
                return n;
        }
        return 0;
    }();
    if (fits < summary.size()) {
        // Breaks at the last space at or before the limit. In "allow access now" with 12
        // characters fitting, the space at index 12 counts, so the first line is "allow access"
        // and the second "now". With no space, or just one at the very start, the text is cut in
        // mid-word at the limit.
        const int cut = summary.lastIndexOf(u' ', fits) > 0 ? int(summary.lastIndexOf(u' ', fits)) : fits;
        first = summary.left(cut);
        // Trimming removes the space at the break, which would otherwise indent the second line.
        second = body.elidedText(summary.mid(cut).trimmed(), Qt::ElideRight, text.width());
    }
    painter->drawText(summaryRect.adjusted(0, 0, 0, -body.lineSpacing()), Qt::AlignLeft | Qt::AlignTop,
                      first);
    if (!second.isEmpty())
        painter->drawText(summaryRect.adjusted(0, body.lineSpacing(), 0, 0), Qt::AlignLeft | Qt::AlignTop,
                          second);
    const QFont captionFont = textStyleFont(TextStyle::caption, option.font);
    painter->setFont(captionFont);
    painter->setPen(TarselAppearance::secondaryInk().resolve(view));
    // The role's text and the time are joined with nothing in between, so any separator has to be
    // part of the role's text.
    const QString caption = index.data(BotActivityAuditList::CaptionRole).toString() +
                            timeText(index.data(BotActivityAuditList::AtRole).toDouble());
    // A summary of one line pulls the caption up directly beneath it, and the spare line of the
    // fixed row height stays empty at the bottom.
    const int captionTop = text.top() + (second.isEmpty() ? body.lineSpacing() : body.lineSpacing() * 2) + 2;
    painter->drawText(QRect(text.left(), captionTop, text.width(), QFontMetrics(captionFont).lineSpacing()),
                      Qt::AlignLeft | Qt::AlignTop,
                      QFontMetrics(captionFont).elidedText(caption, Qt::ElideRight, text.width()));
    painter->restore();
}

} // namespace TarselMac

#include "moc_BotActivityView.cpp"
