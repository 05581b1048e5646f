/*
 * Draws what a scan for command-line engines found and passes button presses back to the model
 * that scans. The constructor builds the fixed widgets once and connects the model's changed
 * signal to refresh(), which reads the model anew and adds, moves, updates or drops engine rows to
 * match. Presses go the other way: they call the model and alter no widget here, so a new state
 * appears only through the next refresh(). Showing and hiding the widget is reported to the model
 * as well.
 */
#include "TarselMac/Settings/FoundOnThisComputerView.h"

#include "Platform/PlatformWords.h"
#include "TarselMac/Appearance/PageKit.h"
#include "TarselMac/Appearance/TarselAppearance.h"
#include "TarselMacCore/ModelProviders/NativeModelProvidersSection.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSet>
#include <QVBoxLayout>

namespace TarselMac {

using namespace TarselMacCore;
using Platform::PlatformWords::local;

FoundOnThisComputerView::FoundOnThisComputerView(FoundOnThisComputer *found, QWidget *parent)
    : QWidget(parent)
    , m_found(found)
{
    setObjectName(QStringLiteral("native-found-on-this-mac"));
    setAccessibleName(local(QStringLiteral("Found on this Mac")));
    auto *column = new QVBoxLayout(this);
    column->setSpacing(6);
    auto *header = new QHBoxLayout;
    auto *title = PageKit::wrappedLabel(local(QStringLiteral("Found on this Mac")), this,
                                        QStringLiteral("native-found-title"));
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    header->addWidget(title, 1);
    m_lookAgain = new QPushButton(this);
    m_lookAgain->setObjectName(QStringLiteral("native-found-look-again"));
    header->addWidget(m_lookAgain);
    column->addLayout(header);
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("native-found-progress"));
    m_progress->setAccessibleName(local(QStringLiteral("Looking on this Mac")));
    // Equal bounds turn the bar into a moving busy indicator, since a scan reports no share of
    // work done.
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setMaximumWidth(120);
    column->addWidget(m_progress);
    // The holder has a layout of its own, so the indexes given to place() count only engine rows
    // and the lines under them, not the header or the bar.
    m_rowsHolder = new QWidget(this);
    m_rows = new QVBoxLayout(m_rowsHolder);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(6);
    column->addWidget(m_rowsHolder);
    // The lines under the engines are always there, shown when the scan calls for them.
    m_none = PageKit::wrappedLabel(
        QStringLiteral("No Claude Code, Codex, Gemini CLI, Grok CLI or OpenCode install was found."),
        m_rowsHolder, QStringLiteral("native-found-none"));
    m_keys = PageKit::wrappedLabel(QString(), m_rowsHolder, QStringLiteral("native-found-keys"));
    m_remote = PageKit::wrappedLabel(
        local(QStringLiteral("These engines can be used when your Tarsel server runs on this Mac.")),
        m_rowsHolder, QStringLiteral("native-found-remote"));
    // Hidden before they join the layout, so none of these lines shows until refresh() has a scan
    // that calls for it.
    for (QLabel *line : {m_none, m_keys, m_remote}) {
        line->hide();
        m_rows->addWidget(line);
    }
    m_message = PageKit::wrappedLabel(QString(), this, QStringLiteral("native-found-message"));
    column->addWidget(m_message);

    connect(m_lookAgain, &QPushButton::clicked, this, [this] {
        if (m_found)
            m_found->scanThisComputer();
    });
    connect(found, &FoundOnThisComputer::changed, this, &FoundOnThisComputerView::refresh);
    // Needed here because the button has no text yet and the model may already hold a scan from
    // before this view existed.
    refresh();
}

void FoundOnThisComputerView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    Q_EMIT visibilityChanged(true);
    if (m_found)
        m_found->setShown(true);
}

void FoundOnThisComputerView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    Q_EMIT visibilityChanged(false);
    if (m_found)
        m_found->setShown(false);
}

// Brings every widget in line with the model and can run any number of times. When the model is
// gone it returns at once, leaving the last drawn state.
void FoundOnThisComputerView::refresh()
{
    if (!m_found)
        return;
    const QColor secondary = TarselAppearance::secondaryInk().resolve(this);
    const bool looking = m_found->looking();
    m_lookAgain->setText(looking ? QStringLiteral("Looking\u2026") : QStringLiteral("Look again"));
    m_lookAgain->setAccessibleName(m_lookAgain->text());
    m_lookAgain->setEnabled(m_found->canLookAgain());
    const std::optional<MachineProviderScan> &scan = m_found->machineScan();
    // The bar is for a look with no scan to show yet. While a scan is held, its rows stay and only
    // the button text tells that another look is running.
    m_progress->setVisible(!scan && looking);

    // Rows stay the same widgets while their engine is listed, so a press on "Use" is never lost to a
    // rebuild and every line is on screen in the same turn as the scan that brought it.
    QSet<QString> listed;
    // The next free slot in m_rows. Hidden lines take a slot too: with two engines the rows get 0
    // and 1, m_none 2, m_keys 3 and m_remote 4.
    int position = 0;
    if (scan) {
        for (const DetectedCLIEngine &engine : scan->engines) {
            listed.insert(engine.id());
            auto found = m_engineRows.find(engine.id());
            // The row is made before the insert, and the iterator is used up before the next
            // insert, which could rehash the table and invalidate it.
            if (found == m_engineRows.end())
                found = m_engineRows.insert(engine.id(), makeEngineRow(engine));
            updateEngineRow(*found, engine);
            place(position++, found->row, true);
        }
    }
    // Drops the rows whose engine the scan no longer lists; with no scan, listed is empty and all
    // of them go. erase() returns the following entry, so the loop header must not advance by
    // itself.
    for (auto it = m_engineRows.begin(); it != m_engineRows.end();) {
        if (listed.contains(it.key())) {
            ++it;
            continue;
        }
        // Gone from sight at once; deleted later, since its button may be the one being pressed.
        it->row->hide();
        // deleteLater() leaves the widget alive for now, so it has to leave the layout here for
        // the slots below to be right. From A, B, m_none with only B listed, the loop above gives
        // B, A, m_none, and this gives B, m_none.
        m_rows->removeWidget(it->row);
        it->row->deleteLater();
        it = m_engineRows.erase(it);
    }
    PageKit::sheetInk(m_none, secondary, PageKit::SheetSize::small);
    // Needs a scan that found neither engines nor keys. Before the first scan nothing is claimed,
    // and with one key but no engine only the line of keys shows.
    place(position++, m_none, scan && scan->engines.isEmpty() && scan->environmentKeys.isEmpty());
    QStringList names;
    if (scan) {
        for (const DetectedEnvironmentKey &key : scan->environmentKeys)
            names << key.name;
    }
    m_keys->setText(QStringLiteral("Keys set in your shell: ") + names.join(QStringLiteral(", ")) +
                    QStringLiteral(". Tarsel never reads them; paste a key above to use that provider."));
    PageKit::sheetInk(m_keys, secondary, PageKit::SheetSize::small);
    place(position++, m_keys, !names.isEmpty());
    PageKit::sheetInk(m_remote, secondary, PageKit::SheetSize::small);
    // Explains rows that have no "Use" button: updateEngineRow() hides the button under the same
    // offered() answer.
    place(position++, m_remote, scan && !scan->engines.isEmpty() && !m_found->offered());

    // The outcome of a "Use": the section's sentence, red when it failed.
    const NativeModelProvidersSection *section = m_found->section();
    // An outcome shows only if the model says the message is its own and the section has finished;
    // while the section is busy, the earlier sentence is hidden.
    const bool shows = section && m_found->ownsMessage() && section->message() && !section->busy();
    m_message->setVisible(shows);
    if (shows) {
        m_message->setText(*section->message());
        PageKit::sheetInk(m_message, section->messageIsError()
                                         ? TarselAppearance::errorInk().resolve(this)
                                         : TarselAppearance::secondaryInk().resolve(this));
    }
}

// The index counts after the removal: moving C to 0 in A, B, C leaves A, B and then gives C, A, B.
// A widget not yet in the layout has index -1, so it is always inserted. Callers fill slots from 0
// upwards, so a later move does not disturb the ones already set.
void FoundOnThisComputerView::place(int index, QWidget *widget, bool shown)
{
    if (m_rows->indexOf(widget) != index) {
        m_rows->removeWidget(widget);
        m_rows->insertWidget(index, widget);
    }
    widget->setVisible(shown);
}

// Builds the parts of a row that stay the same for its engine; the detail text and the button's
// state are left to updateEngineRow(), which must follow. m_rowsHolder owns the widgets through
// their parents, and EngineRow only points at them.
FoundOnThisComputerView::EngineRow FoundOnThisComputerView::makeEngineRow(const DetectedCLIEngine &engine)
{
    const QString name = DetectedCLIEngine::displayName(engine.kind);
    EngineRow made;
    made.row = new QWidget(m_rowsHolder);
    made.row->setObjectName(QStringLiteral("native-found-engine-") + engine.id());
    made.row->setAccessibleName(name);
    auto *line = new QHBoxLayout(made.row);
    line->setContentsMargins(0, 0, 0, 0);
    auto *column = new QVBoxLayout;
    column->setSpacing(2);
    column->addWidget(PageKit::wrappedLabel(name, made.row, QStringLiteral("native-found-engine-name")));
    made.detail = new QLabel(made.row);
    made.detail->setObjectName(QStringLiteral("native-found-engine-detail"));
    // The detail comes from what was found on the computer, so it is drawn literally and never
    // read as markup.
    made.detail->setTextFormat(Qt::PlainText);
    column->addWidget(made.detail);
    line->addLayout(column, 1);
    made.ready =
        PageKit::wrappedLabel(QStringLiteral("Ready"), made.row, QStringLiteral("native-found-engine-ready"));
    PageKit::sheetInk(made.ready, QColor(0x2E, 0x9E, 0x44), PageKit::SheetSize::small);
    line->addWidget(made.ready);
    made.use = new QPushButton(QStringLiteral("Use"), made.row);
    made.use->setObjectName(QStringLiteral("native-found-engine-use"));
    made.use->setAccessibleName(QStringLiteral("Use ") + name);
    // The engine as the latest scan lists it, read at the press.
    connect(made.use, &QPushButton::clicked, this, [this, id = engine.id()] {
        if (!m_found || !m_found->machineScan())
            return;
        // Only the id was captured, because a reference to the engine could outlive the scan that
        // held it. If the id has left the scan by now, the press does nothing.
        for (const DetectedCLIEngine &current : m_found->machineScan()->engines)
            if (current.id() == id)
                m_found->useEngine(current);
    });
    line->addWidget(made.use);
    return made;
}

void FoundOnThisComputerView::updateEngineRow(const EngineRow &row, const DetectedCLIEngine &engine)
{
    const QString text = FoundOnThisComputer::engineDetail(engine);
    // Cut in the middle at 460 pixels, so both the start of the detail and the end of a path stay
    // readable; shorter text is unchanged.
    row.detail->setText(row.detail->fontMetrics().elidedText(text, Qt::ElideMiddle, 460));
    row.detail->setToolTip(text);
    // Only the drawing is shortened: a screen reader reads the whole detail, the program's path included.
    row.detail->setAccessibleName(text);
    PageKit::sheetInk(row.detail, TarselAppearance::secondaryInk().resolve(this), PageKit::SheetSize::small);
    const bool ready = m_found->isReady(engine.kind);
    row.ready->setVisible(ready);
    // Three outcomes: a ready engine shows "Ready" without a button, one that is not ready shows
    // the button if use is offered, and otherwise neither appears.
    row.use->setVisible(!ready && m_found->offered());
    row.use->setText(m_found->isUsing(engine.kind) ? QStringLiteral("Checking\u2026")
                                                   : QStringLiteral("Use"));
    // canUse() takes no engine, so all rows are enabled or disabled together, while "Checking…"
    // appears only on the kind in use.
    row.use->setEnabled(m_found->canUse());
}

} // namespace TarselMac

#include "moc_FoundOnThisComputerView.cpp"
