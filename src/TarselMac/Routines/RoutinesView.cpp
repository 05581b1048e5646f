/*
 * Shows the routines of one store as a page of rows and turns clicks into calls on that store.
 * Signals from the RoutinesModel lead to showPhase and showNotice, which pick the loading, message
 * or list page and fill the notice strip, while RowWidgets makes the rows and lays them out
 * through the two callbacks given in wireModel. A RoutineRow does not change its data itself: its
 * controls call the store or the view, and the result comes back as a new RoutineListRow.
 */
#include "TarselMac/Routines/RoutinesView.h"

#include "TarselMac/Accessibility/AccessibleControls.h"
#include "TarselMac/Appearance/PageKit.h"
#include "TarselMac/Appearance/SymbolRegistry.h"
#include "TarselMac/Appearance/TarselAppearance.h"
#include "TarselMac/Appearance/ViewInk.h"
#include "TarselMac/Routines/EmptyState.h"
#include "TarselMac/Routines/PageParts.h"
#include "TarselMac/Routines/RoutineEditor.h"
#include "TarselMac/Routines/RowWidgets.h"
#include "TarselMac/Routines/SwitchCheckBox.h"
#include "TarselMacCore/Dates/LocaleDateText.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>

#include <utility>

namespace TarselMac {

using namespace TarselMacCore;

namespace {

// The fraction of a millisecond is cut off: 1500.9 gives the instant 1500 ms after the epoch.
QDateTime instant(double milliseconds)
{
    return QDateTime::fromMSecsSinceEpoch(qint64(milliseconds), Qt::UTC);
}

} // namespace

// A status that matches none of the names gets the clock. RoutineRow::rebuild picks the icon's
// colour by comparing these symbol names, so a symbol changed here has to be changed there too.
QString runSymbol(const QString &status)
{
    if (status == u"completed")
        return QStringLiteral("checkmark.circle.fill");
    if (status == u"failed" || status == u"missed")
        return QStringLiteral("exclamationmark.circle.fill");
    if (status == u"cancelled")
        return QStringLiteral("xmark.circle");
    return QStringLiteral("clock");
}

// The order matters: buildPage creates the parts that wireModel connects, the two show calls
// display the store's state before it has sent a signal, and load comes last so that its signals
// find their handlers.
RoutinesView::RoutinesView(std::unique_ptr<RoutinesModel> model, RoutinesPageLinks links, QWidget *parent)
    : RoutinesPage(QStringLiteral("routinesView"), std::move(links), parent)
    , m_model(std::move(model))
{
    buildPage();
    wireModel();
    showNotice();
    showPhase();
    m_model->load();
}

void RoutinesView::buildPage()
{
    m_parts = PageParts::header(
        this, QStringLiteral("routines"), QStringLiteral("Routines"),
        QStringLiteral("Repeating work your teammates do on a schedule. Runs are read-only unless a routine "
                       "allows writes."),
        QStringLiteral("New routine"));
    m_parts.create->setDefault(true);
    m_parts.addNoticeAndContent(this, QStringLiteral("routines"), QStringLiteral("Loading routines"));
}

void RoutinesView::wireModel()
{
    connect(m_parts.create, &QPushButton::clicked, this, [this] { openEditor(std::nullopt); });
    connect(m_parts.dismiss, &QPushButton::clicked, this, [this] { m_model->dismissNotice(); });
    connect(m_parts.empty, &EmptyState::buttonClicked, this, [this] { m_model->load(); });
    m_listModel = std::make_unique<RoutineListModel>(
        m_model.get(), [this](const QString &botId) { return teammateName(botId); });
    // The first callback makes a row widget; the second lays an existing one out again and returns
    // the same widget. Both deal in RoutineRow objects, which is what the static_cast here and in
    // showPhase relies on.
    m_rowWidgets = new RowWidgets(
        m_listModel.get(), m_parts.rows,
        [this](int row) {
            auto *widget = new RoutineRow(this, m_parts.list);
            widget->show(m_listModel->at(row));
            return widget;
        },
        [this](QWidget *widget, int row) {
            static_cast<RoutineRow *>(widget)->show(m_listModel->at(row));
            return widget;
        },
        this);
    connect(m_model.get(), &RoutinesModel::phaseChanged, this, &RoutinesView::showPhase);
    connect(m_model.get(), &RoutinesModel::listsChanged, this, &RoutinesView::showPhase);
    connect(m_model.get(), &RoutinesModel::noticeChanged, this, &RoutinesView::showNotice);
}

// Deletes the sheet while m_model still exists. Left to QWidget's destructor, which deletes the
// child widgets, it would go after the members of this class.
RoutinesView::~RoutinesView()
{
    if (m_editor)
        delete m_editor;
}

RoutineEditor *RoutinesView::editor() const
{
    return m_editor;
}

void RoutinesView::showNotice()
{
    const auto &notice = m_model->notice();
    m_parts.notice->setText(notice.value_or(QString()));
    m_parts.noticeStrip->setVisible(notice.has_value());
}

// The content stack has index 0 for loading, 1 for the message page and 2 for the rows. Loading
// and failed return early, so the switches are reset only when the store is ready.
void RoutinesView::showPhase()
{
    m_parts.create->setEnabled(anyTeammate());
    const auto &phase = m_model->phase();
    switch (phase.kind) {
    case RoutinesModel::Phase::Kind::loading:
        m_parts.content->setCurrentIndex(0);
        return;
    case RoutinesModel::Phase::Kind::failed:
        m_parts.empty->show(QStringLiteral("exclamationmark.triangle"),
                            QStringLiteral("Routines unavailable"), phase.message,
                            QStringLiteral("Try again"));
        m_parts.content->setCurrentIndex(1);
        return;
    case RoutinesModel::Phase::Kind::ready:
        break;
    }
    if (m_model->routines().isEmpty()) {
        m_parts.empty->show(
            QStringLiteral("clock.arrow.2.circlepath"), QStringLiteral("No routines yet"),
            QStringLiteral("Ask a teammate to do something every morning, or once at a set time."));
        m_parts.content->setCurrentIndex(1);
    } else {
        m_parts.content->setCurrentIndex(2);
    }
    // Needed although the rows follow the list model: after a refused flip the routine's data is
    // unchanged, so its row is not laid out again and the switch would stay flipped.
    for (QWidget *row : m_rowWidgets->widgets())
        static_cast<RoutineRow *>(row)->showLoadedSwitch();
}

void RoutinesView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (shownAgain())
        m_model->load();
}

void RoutinesView::teammatesChanged()
{
    m_parts.create->setEnabled(anyTeammate());
    m_listModel->sync();
}

// One sheet at a time: the old one is deleted first. A save it had started still runs to its end,
// because saveIn then finds its pointer to the sheet null and stops there.
void RoutinesView::openEditor(std::optional<RoutineItem> routine)
{
    if (m_editor)
        delete m_editor;
    m_editor = new RoutineEditor(m_model.get(), offeredTeammates(), std::move(routine), this);
    m_editor->open();
}

void RoutinesView::confirmDelete(const RoutineItem &routine)
{
    QMessageBox *box = confirmation(
        QStringLiteral("Routines"), QStringLiteral("Delete ") + routine.name + u'?',
        QStringLiteral("Its schedule stops. Past runs stay in the teammate’s conversation."),
        QStringLiteral("Delete"), QStringLiteral("routines.confirmDelete"), QStringLiteral("delete"));
    // The button is found by the name that confirmation builds from its last arguments,
    // "routines.confirmDelete" and "delete". The two must match, or findChild returns null and no
    // connection is made. The routine is copied because the reference may be gone by the time of
    // the click.
    connect(box->findChild<QPushButton *>(QStringLiteral("routines.confirmDelete.delete")),
            &QAbstractButton::clicked, this, [model = QPointer(m_model.get()), routine] {
                if (model)
                    model->remove(routine);
            });
    box->open();
}

RoutineRow::RoutineRow(RoutinesView *view, QWidget *parent)
    : QWidget(parent)
    , m_view(view)
{
    // The one layout the row keeps for its lifetime: rebuild empties and refills it, and its cast
    // of layout() to QVBoxLayout rests on this line.
    new QVBoxLayout(this);
}

void RoutineRow::show(const RoutineListRow &row)
{
    m_row = row;
    rebuild();
}

void RoutineRow::showLoadedSwitch()
{
    if (auto *toggle = findChild<QCheckBox *>(QStringLiteral("routineRow.switch")))
        toggle->setChecked(m_row.routine.enabled);
}

void RoutineRow::rebuild()
{
    ++m_layouts;
    const RoutineItem routine = m_row.routine;
    const QList<RoutineRunItem> &runs = m_row.runs;
    const QSet<QString> &busy = m_row.busy;
    setObjectName(QStringLiteral("routineRow.") + routine.id);
    auto *layout = static_cast<QVBoxLayout *>(this->layout());
    // Empties the layout from the front until takeAt returns null. Deleting a layout item does not
    // delete its widget, so the widgets are handed to RowWidgets::retire first. Nested layouts are
    // cleared one level deep.
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *widget = item->widget())
            RowWidgets::retire(widget);
        if (QLayout *inner = item->layout()) {
            while (QLayoutItem *child = inner->takeAt(0)) {
                if (child->widget())
                    RowWidgets::retire(child->widget());
                delete child;
            }
        }
        delete item;
    }
    layout->setSpacing(6);
    layout->setContentsMargins(0, 6, 0, 6);

    auto *top = new QWidget(this);
    auto *topLayout = new QHBoxLayout(top);
    topLayout->setContentsMargins(0, 0, 0, 0);
    QStringList parts{m_row.teammate, routine.whenLine()};
    if (const auto note = routine.advancedNote())
        parts.append(*note);
    topLayout->addLayout(PageParts::rowTitles(routine.name, parts.join(QStringLiteral(" · ")),
                                              QStringLiteral("routineRow.subtitle"), top),
                         1);

    QCheckBox *toggle =
        PageParts::rowSwitch(QStringLiteral("routineRow.switch"), routine.name, routine.enabled, top);
    toggle->setToolTip(QStringLiteral("On"));
    QToolButton *actions = PageParts::rowActions(QStringLiteral("routineRow.actions"), routine.name, top);
    // busy holds ids of routines and of runs alike: this check uses the routine's id, the Cancel
    // button below the run's.
    actions->setEnabled(!busy.contains(routine.id));
    auto *menu = new QMenu(actions);
    QAction *runNow = menu->addAction(QStringLiteral("Run now"));
    QAction *edit = menu->addAction(QStringLiteral("Edit…"));
    menu->addSeparator();
    QAction *remove = menu->addAction(QStringLiteral("Delete…"));
    actions->setMenu(menu);
    topLayout->addWidget(toggle, 0, Qt::AlignTop);
    topLayout->addWidget(actions, 0, Qt::AlignTop);
    layout->addWidget(top);

    RoutinesModel *model = m_view->model();
    // The first function gives the value as loaded, the second asks the store. The row's own data
    // changes when the list model brings a new row. This handler and the menu's hold their own
    // copies of the routine, so they do not read m_row later.
    AccessibleControls::onToggled(
        toggle, this, [routine] { return routine.enabled; },
        [model, routine](bool on) { model->setEnabled(routine, on); });
    connect(runNow, &QAction::triggered, this, [model, routine] { model->runNow(routine); });
    connect(edit, &QAction::triggered, this, [view = m_view, routine] { view->openEditor(routine); });
    connect(remove, &QAction::triggered, this, [view = m_view, routine] { view->confirmDelete(routine); });

    // Paused wins over the next run: a routine that is off shows "Paused" even if nextRunAt is
    // set, and one that is on without nextRunAt gets no status line.
    if (!routine.enabled) {
        auto *paused = PageKit::plainLabel(QStringLiteral("Paused"), this);
        paused->setObjectName(QStringLiteral("routineRow.status"));
        QPalette palette = paused->palette();
        palette.setColor(QPalette::WindowText, QColor(0xFF, 0x95, 0x00));
        paused->setPalette(palette);
        layout->addWidget(paused);
    } else if (routine.nextRunAt) {
        auto *next = PageKit::plainLabel(
            QStringLiteral("Next: ") + LocaleDateText::format(instant(*routine.nextRunAt), u"Ejm"), this);
        next->setObjectName(QStringLiteral("routineRow.status"));
        layout->addWidget(next);
    }

    for (const RoutineRunItem &run : runs) {
        auto *line = new QWidget(this);
        line->setObjectName(QStringLiteral("runLine.") + run.id);
        auto *lineLayout = new QHBoxLayout(line);
        lineLayout->setContentsMargins(4, 0, 0, 0);
        lineLayout->setSpacing(8);
        const QString symbol = runSymbol(run.status);
        // The colour follows from the symbol: a run with status "missed" gets
        // exclamationmark.circle.fill and so orange, one with "completed" gets green, and the
        // xmark and clock symbols share the secondary ink.
        const QColor color = symbol == u"checkmark.circle.fill" ? QColor(0x34, 0xC7, 0x59)
                             : symbol == u"exclamationmark.circle.fill"
                                 ? QColor(0xFF, 0x95, 0x00)
                                 : TarselAppearance::secondaryInk().resolve(this);
        auto *icon = new QLabel(line);
        icon->setPixmap(SymbolRegistry::tintedPixmap(symbol, color, 14, devicePixelRatioF()));
        auto *label = PageKit::plainLabel(run.statusLabel(), line, QStringLiteral("runLine.status"));
        QLabel *time =
            PageParts::secondaryLine(LocaleDateText::dayMonthTime(instant(run.scheduledFor)), line);
        QLabel *detail = PageParts::secondaryLine(run.detail(), line);
        detail->setObjectName(QStringLiteral("runLine.detail"));
        // A failure's sentence can be long: it wraps in the room left, and the buttons stay in the window.
        detail->setWordWrap(true);
        // An explicit minimum takes the place of the label's own minimum size hint, so a long
        // unbroken word cannot widen the row. It has to be above 0, which Qt treats as not set.
        detail->setMinimumWidth(1);
        lineLayout->addWidget(icon, 0, Qt::AlignTop);
        lineLayout->addWidget(label, 0, Qt::AlignTop);
        lineLayout->addWidget(time, 0, Qt::AlignTop);
        lineLayout->addWidget(detail, 1);
        if (run.isActive()) {
            QPushButton *cancel = PageKit::button(QStringLiteral("Cancel"), QStringLiteral("runLine.cancel"),
                                                  line, QStringLiteral("Cancel run of ") + routine.name);
            cancel->setFlat(true);
            cancel->setEnabled(!busy.contains(run.id));
            connect(cancel, &QPushButton::clicked, this, [model, run] { model->cancel(run); });
            lineLayout->addWidget(cancel, 0, Qt::AlignTop);
        }
        // A run without a thread has no conversation to open, so it gets no button. The handler
        // takes a copy of the id.
        if (run.threadId) {
            QPushButton *open = PageKit::button(QStringLiteral("Open"), QStringLiteral("runLine.open"), line,
                                                QStringLiteral("Open run of ") + routine.name);
            open->setFlat(true);
            connect(open, &QPushButton::clicked, this,
                    [view = m_view, thread = *run.threadId] { view->reveal(thread); });
            lineLayout->addWidget(open, 0, Qt::AlignTop);
        }
        layout->addWidget(line);
    }
}

} // namespace TarselMac

#include "moc_RoutinesView.cpp"
