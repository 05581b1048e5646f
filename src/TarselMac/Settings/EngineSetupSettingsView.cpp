/*
 * Shows the engines of the connected account, or a preloaded list, with the next set-up step for
 * each, and passes commands to a terminal hand-off. Visible state is drawn by refresh() from the
 * members, so a method that changes a member calls refresh() afterwards. load() starts the
 * coroutine loadIn(), which stores its reply if the generation number and the account still match.
 * Clicks in a command block go through copyOnly() or handOffIn(), which record a result under the
 * engine's instance id, and the rebuilt row words itself from that result.
 */
#include "TarselMac/Settings/EngineSetupSettingsView.h"

#include "Platform/PlatformWords.h"
#include "Platform/SystemTerminal.h"
#include "TarselMac/Appearance/PageKit.h"
#include "TarselMac/Appearance/TarselAppearance.h"
#include "TarselMac/Settings/SystemTerminalHandoff.h"
#include "TarselMacCore/Composer/AttachmentRules.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProcessEnvironment>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QVBoxLayout>

namespace TarselMac {

using namespace TarselMacCore;
using Step = EngineSetupStep;
using Flow = TerminalHandoffFlow::Result;

namespace {

// The terminal that "Open … in Terminal" opens here, as the intro names it: the desktop's own terminal
// program by its name, since on Linux there is no one program called Terminal.
QString terminalWords()
{
#if defined(Q_OS_MACOS)
    // On macOS the intro therefore reads "copies a command and opens Terminal".
    return QStringLiteral("Terminal");
#else
    // Looked up while the intro is built, once per view, so a terminal installed later does not
    // change the sentence.
    const std::optional<QString> program =
        Platform::SystemTerminal::terminalProgram(QProcessEnvironment::systemEnvironment());
    if (!program)
        return QStringLiteral("a terminal");
    // x-terminal-emulator is the Debian alternatives' link: name what it leads to.
    const QFileInfo found(*program);
    // The canonical path is empty when the file behind a link does not exist; the path as found
    // then gives the name.
    QString name =
        QFileInfo(found.canonicalFilePath().isEmpty() ? found.filePath() : found.canonicalFilePath())
            .fileName();
    // The suffix is 8 characters long: a link leading to "gnome-terminal.wrapper" gives
    // "gnome-terminal", and the intro says "your terminal (gnome-terminal)".
    if (name.endsWith(QLatin1String(".wrapper")))
        name.chop(8);
    return QStringLiteral("your terminal (%1)").arg(name);
#endif
}

} // namespace

// Builds the fixed widgets once; the engine rows come and go later in refresh(). The system
// hand-off is the default until setHandoff() gives another.
EngineSetupSettingsView::EngineSetupSettingsView(QWidget *parent)
    : SettingsTabView("settings.engines", parent)
    , m_handoff(std::make_shared<SystemTerminalHandoff>())
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    // Its controls take the focus and Tab scrolls to each; the area itself is no Tab stop.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setObjectName(QStringLiteral("engines-scroll"));
    // The content takes the width of the viewport, so wrapped texts break into more lines instead
    // of running out sideways.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll);
    auto *content = new QWidget(scroll);
    scroll->setWidget(content);
    auto *page = new QVBoxLayout(content);

    auto *intro = PageKit::wrappedLabel(
        QStringLiteral("The command-line engines your teammates run on. Tarsel copies a "
                       "command and opens %1; you paste it and press Return. Tarsel never "
                       "runs it for you.")
            .arg(terminalWords()),
        content, "engines-intro");
    PageKit::sheetInk(intro, TarselAppearance::secondaryInk().resolve(this));
    page->addWidget(intro);

    auto *section = new QGroupBox(QStringLiteral("Engines"), content);
    section->setObjectName(QStringLiteral("engines-section"));
    section->setAccessibleName(QStringLiteral("Engines"));
    auto *rows = new QVBoxLayout(section);
    // Starts empty: refresh() writes the sign-in hint or the load error here and hides the label
    // when there is neither.
    m_status = PageKit::wrappedLabel(QString(), section, "engines-status");
    rows->addWidget(m_status);
    auto *spinner = new QProgressBar(section);
    spinner->setObjectName(QStringLiteral("engines-loading"));
    spinner->setAccessibleName(QStringLiteral("Loading engines"));
    // Equal minimum and maximum make Qt draw a busy indicator without a percentage, as the length
    // of a load is unknown.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setMaximumWidth(120);
    m_spinner = spinner;
    rows->addWidget(m_spinner);
    // The rows have a holder of their own, so refresh() can empty its layout without touching the
    // status, the spinner or the button.
    m_rowsHolder = new QWidget(section);
    m_rowsHolder->setObjectName(QStringLiteral("engines-rows"));
    m_rowsLayout = new QVBoxLayout(m_rowsHolder);
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    rows->addWidget(m_rowsHolder);
    m_refresh = new QPushButton(QStringLiteral("Refresh"), section);
    m_refresh->setObjectName(QStringLiteral("engines-refresh"));
    m_refresh->setAccessibleName(QStringLiteral("Refresh engines"));
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_refresh);
    buttons->addStretch(1);
    rows->addLayout(buttons);
    page->addWidget(section);
    page->addStretch(1);

    connect(m_refresh, &QPushButton::clicked, this, &EngineSetupSettingsView::load);
    // Must stay last: it uses the status label, spinner, rows layout and button made above.
    refresh();
}

// Compares accounts and not whole connections: for the same account the new engine client is
// stored, while the rows and a load under way are left alone.
void EngineSetupSettingsView::setConnection(std::optional<Connection> connection)
{
    // Being signed out counts as a value too: none against none is no change, none against an
    // account is one.
    const auto accountOf = [](const std::optional<Connection> &c) {
        return c ? std::optional(c->account) : std::nullopt;
    };
    // Worked out before the move below, which empties the argument and overwrites the old
    // connection.
    const bool changedAccount = accountOf(connection) != accountOf(m_connection);
    m_connection = std::move(connection);
    if (!changedAccount)
        return;
    // A reply still on its way belongs to the old account: it must not be shown under the new one.
    ++m_generation;
    // The outdated reply returns from loadIn() before it clears this flag, so it is cleared here;
    // otherwise "Refresh" would stay disabled.
    m_loading = false;
    // A hidden tab asks nothing yet; showEvent() loads when it is opened.
    if (isVisible() && m_connection)
        load();
    else
        refresh();
}

// From here on load() goes back to this list instead of asking a server, even with a connection
// set.
void EngineSetupSettingsView::setPreloaded(QList<EngineSetupRow> rows)
{
    m_preloaded = std::move(rows);
    m_rows = *m_preloaded;
    refresh();
}

// No value hands the decision back to the account's origin. The rows are redrawn because their
// steps depend on the answer.
void EngineSetupSettingsView::setServerIsOnThisComputerOverride(std::optional<bool> here)
{
    m_hereOverride = here;
    refresh();
}

// Needs no redraw: the buttons read this member when they are clicked. A hand-off already running
// holds its own reference to the old object.
void EngineSetupSettingsView::setHandoff(std::shared_ptr<TerminalHandoff> handoff)
{
    m_handoff = std::move(handoff);
}

// The override wins over the origin. With neither an override nor a connection the answer is no,
// which also holds for preloaded rows.
bool EngineSetupSettingsView::serverIsOnThisComputer() const
{
    if (m_hereOverride)
        return *m_hereOverride;
    return m_connection && AttachmentRules::serverIsOnThisComputer(m_connection->account.origin);
}

void EngineSetupSettingsView::showEvent(QShowEvent *event)
{
    SettingsTabView::showEvent(event);
    // Spontaneous show events come from the window system, such as a minimised window being
    // restored; they do not start another load.
    if (!event->spontaneous())
        load();
}

void EngineSetupSettingsView::load()
{
    if (m_preloaded) {
        m_rows = *m_preloaded;
        refresh();
        return;
    }
    // Without an account or an engine client there is nothing to ask, so the loading flag stays as
    // it was.
    if (!m_connection || !m_connection->engines)
        return;
    // Set before the redraw, so that "Refresh" is disabled and the spinner can show while the
    // request runs.
    m_loading = true;
    refresh();
    // The task starts at once and runs on unwatched. Raising the number first makes earlier
    // replies stale: if it was 4, this load carries 5, and an account change that makes it 6 drops
    // reply 5.
    loadIn(QPointer(this), *m_connection, ++m_generation);
}

// Static, with arguments taken by value: they live in the coroutine's frame, so the connection
// keeps its engine client alive across the wait even if the view is destroyed or gets another
// connection.
QCoro::Task<> EngineSetupSettingsView::loadIn(QPointer<EngineSetupSettingsView> self, Connection connection,
                                              quint64 generation)
{
    std::optional<QList<EngineSetupRow>> rows;
    // Covers both the call and the wait. Whatever is thrown leaves the rows without a value, which
    // is turned into one general message below.
    try {
        auto listing = connection.engines->engineSetupRows();
        rows = co_await std::move(listing);
    } catch (...) {
    }
    // The view is tested first, as the other tests read through it. A reply that fails one of them
    // changes nothing, not even the loading flag, which by then belongs to a newer state.
    if (!self || self->m_generation != generation || !self->m_connection ||
        self->m_connection->account != connection.account)
        co_return;
    self->m_loading = false;
    // A failure leaves the earlier rows in place, with the message above them; a success also
    // removes an older message.
    if (rows) {
        self->m_rows = std::move(*rows);
        self->m_error.reset();
    } else {
        self->m_error = QStringLiteral("Couldn\u2019t load engines. Check the connection and try again.");
    }
    self->refresh();
}

void EngineSetupSettingsView::refresh()
{
    const QColor secondary = TarselAppearance::secondaryInk().resolve(this);
    // Preloaded rows count as signed in, so they show without a connection.
    const bool signedOut = !m_connection && !m_preloaded;
    // Shown for a first load; when rows are already there they stay visible during a reload,
    // without a spinner.
    m_spinner->setVisible(!signedOut && m_loading && m_rows.isEmpty());
    if (signedOut) {
        m_status->setText(QStringLiteral("Sign in to see your engines."));
        PageKit::sheetInk(m_status, secondary);
    } else if (m_error && !(m_loading && m_rows.isEmpty())) {
        // While a retry runs with no rows, the old message is held back and the spinner stands
        // alone; with rows on screen it stays until the retry answers.
        m_status->setText(*m_error);
        PageKit::sheetInk(m_status, QColor(0xD9, 0x6C, 0x00));
    } else {
        m_status->clear();
    }
    // An empty label would still take up its line and spacing.
    m_status->setVisible(!m_status->text().isEmpty());
    m_refresh->setEnabled(!m_loading && !signedOut);

    // A handful of engines: their rows are made again from the current rows and hand-off results.
    while (QLayoutItem *item = m_rowsLayout->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            // Out of the tree at once: a deferred deletion may wait while events are processed by hand.
            widget->hide();
            widget->setParent(nullptr);
            // Deferred, because copyOnly() can lead here from the click of a button inside this
            // very row.
            widget->deleteLater();
        }
        // takeAt() hands the layout item to the caller, and deleting the item does not delete its
        // widget.
        delete item;
    }
    for (const EngineSetupRow &row : m_rows)
        m_rowsLayout->addWidget(rowView(row));
}

QWidget *EngineSetupSettingsView::rowView(const EngineSetupRow &row)
{
    const QColor secondary = TarselAppearance::secondaryInk().resolve(this);
    // Computed anew for each drawing, so a changed override or connection shows without touching
    // the stored rows.
    const Step step = EngineSetupPlanner::step(row, serverIsOnThisComputer());
    auto *view = new QWidget(m_rowsHolder);
    view->setObjectName(QStringLiteral("engine-row-") + row.instanceId);
    view->setAccessibleName(row.name());
    auto *column = new QVBoxLayout(view);
    column->setSpacing(6);
    column->setContentsMargins(0, 4, 0, 4);

    auto *header = new QHBoxLayout;
    auto *name = PageKit::wrappedLabel(row.name(), view, "engine-name");
    QFont bold = name->font();
    bold.setBold(true);
    name->setFont(bold);
    // The stretch gives the name the spare width, which pushes the one-line status to the right
    // edge.
    header->addWidget(name, 1);
    auto *status = PageKit::wrappedLabel(step.status(), view, "engine-status");
    status->setWordWrap(false);
    PageKit::sheetInk(status,
                      std::holds_alternative<Step::Ready>(step.kind) ? QColor(0x2E, 0x9E, 0x44) : secondary,
                      PageKit::SheetSize::small);
    header->addWidget(status);
    column->addLayout(header);

    // The step holds one kind at a time, and get_if gives null for the others, so a single branch
    // adds to the row.
    if (const auto *install = std::get_if<Step::Install>(&step.kind)) {
        column->addWidget(commandBlock(row, install->command, QStringLiteral("Open install in Terminal")));
        if (install->needsNode) {
            auto *node = PageKit::wrappedLabel(
                Platform::PlatformWords::local(QStringLiteral("Needs Node.js (npm) on this Mac.")), view,
                "engine-needs-node");
            PageKit::sheetInk(node, secondary, PageKit::SheetSize::small);
            column->addWidget(node);
        }
    } else if (const auto *signIn = std::get_if<Step::SignIn>(&step.kind)) {
        column->addWidget(commandBlock(row, signIn->command, QStringLiteral("Open sign-in in Terminal")));
    } else if (const auto *docs = std::get_if<Step::Docs>(&step.kind)) {
        auto *link = new QPushButton(QStringLiteral("Download ") + row.name(), view);
        link->setObjectName(QStringLiteral("engine-download"));
        link->setAccessibleName(QStringLiteral("Download ") + row.name());
        link->setFlat(true);
        // Copied for the click handler, since the step is a local value that ends with this
        // function.
        const QUrl address = docs->address;
        connect(link, &QPushButton::clicked, this, [address] { QDesktopServices::openUrl(address); });
        column->addWidget(link, 0, Qt::AlignLeft);
    } else {
        // A ready engine also comes here; it matches neither kind below, so its message stays
        // empty and no note is added.
        QString message;
        if (const auto *onServer = std::get_if<Step::OnServer>(&step.kind))
            message = onServer->message;
        else if (const auto *nothing = std::get_if<Step::Nothing>(&step.kind))
            message = nothing->message;
        if (!message.isEmpty()) {
            auto *note = PageKit::wrappedLabel(message, view, "engine-message");
            PageKit::sheetInk(note, secondary, PageKit::SheetSize::small);
            column->addWidget(note);
        }
    }
    return view;
}

QWidget *EngineSetupSettingsView::commandBlock(const EngineSetupRow &row, const QString &command,
                                               const QString &action)
{
    const QColor secondary = TarselAppearance::secondaryInk().resolve(this);
    // Kept by instance id outside the widgets, so the outcome outlives the rebuilding of the rows.
    // No value means that nothing was tried for this engine yet.
    const std::optional<Flow> result =
        m_results.contains(row.instanceId) ? std::optional(m_results.value(row.instanceId)) : std::nullopt;
    auto *block = new QWidget(m_rowsHolder);
    block->setObjectName(QStringLiteral("engine-command-block"));
    auto *lines = new QVBoxLayout(block);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(6);

    auto *box = new QFrame(block);
    box->setObjectName(QStringLiteral("engine-command-box"));
    // The name selector keeps the background and the rounded corners on this box and off the label
    // and button in it.
    box->setStyleSheet(QStringLiteral("#engine-command-box { background: %1; border-radius: 6px; }")
                           .arg(TarselAppearance::canvas().resolve(this).name()));
    auto *boxLine = new QHBoxLayout(box);
    boxLine->setContentsMargins(8, 8, 8, 8);
    auto *text = new QLabel(box);
    text->setObjectName(QStringLiteral("engine-command"));
    text->setTextFormat(Qt::PlainText);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    QFont mono(QStringLiteral("monospace"));
    // If no font family has this name, the hint asks Qt for another fixed-width one.
    mono.setStyleHint(QFont::Monospace);
    text->setFont(mono);
    // The middle gives way beyond 520 pixels, so both ends of a long command stay readable. The
    // tooltip, the accessible name and "Copy" carry the full text.
    text->setText(QFontMetrics(mono).elidedText(command, Qt::ElideMiddle, 520));
    text->setToolTip(command);
    text->setAccessibleName(command);
    boxLine->addWidget(text, 1);
    auto *copy = new QPushButton(QStringLiteral("Copy"), box);
    copy->setObjectName(QStringLiteral("engine-copy"));
    copy->setAccessibleName(QStringLiteral("Copy the command for ") + row.name());
    copy->setFlat(true);
    boxLine->addWidget(copy);
    lines->addWidget(box);

    auto *actionLine = new QHBoxLayout;
    // An empty optional equals no result, so a row that was not tried keeps the action's own
    // title, as does one that was merely copied.
    auto *open = new QPushButton(result == Flow::opened ? QStringLiteral("Terminal opened") : action, block);
    open->setObjectName(QStringLiteral("engine-open-terminal"));
    open->setAccessibleName(open->text() + QStringLiteral(" for ") + row.name());
    open->setDefault(true);
    actionLine->addWidget(open);
    // Three cases: nothing tried yet, copied without a terminal, and the remaining results, where
    // the paste is the user's next step.
    const QString noteText = !result ? QStringLiteral("The command is copied when Terminal opens.")
                             : *result == Flow::copiedOnly
                                 ? QStringLiteral("Copied. Paste it into Terminal.")
                                 : QStringLiteral("Paste the command and press Return.");
    auto *note = PageKit::wrappedLabel(noteText, block, "engine-handoff-note");
    PageKit::sheetInk(note, secondary, PageKit::SheetSize::small);
    actionLine->addWidget(note, 1);
    lines->addLayout(actionLine);

    // The handlers take copies, because the row passed in belongs to a list that a reload
    // replaces.
    const QString id = row.instanceId;
    connect(copy, &QPushButton::clicked, this, [this, id, command] { copyOnly(id, command); });
    connect(open, &QPushButton::clicked, this,
            [this, id, command] { handOffIn(QPointer(this), m_handoff, id, command); });
    return block;
}

// Replaces an earlier "opened" result too, so the button goes back from "Terminal opened" to its
// action title.
void EngineSetupSettingsView::copyOnly(const QString &instanceId, const QString &command)
{
    m_handoff->copy(command);
    m_results.insert(instanceId, Flow::copiedOnly);
    refresh();
}

QCoro::Task<> EngineSetupSettingsView::handOffIn(QPointer<EngineSetupSettingsView> self,
                                                 std::shared_ptr<TerminalHandoff> handoff, QString instanceId,
                                                 QString command)
{
    // The flow gets a bare pointer; the shared pointer held in this frame keeps the hand-off alive
    // until the flow ends.
    auto running = TerminalHandoffFlow::run(command, handoff.get());
    const Flow result = co_await std::move(running);
    // The tab may have been closed during the wait. The hand-off has then run, but there is no row
    // left to update.
    if (!self)
        co_return;
    self->m_results.insert(instanceId, result);
    self->refresh();
}

} // namespace TarselMac

#include "moc_EngineSetupSettingsView.cpp"
