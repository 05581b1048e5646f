/*
 * Puts MCP server management into a settings tab as three layers: the tab, a page over one model,
 * and a dialog that edits one draft. The tab compares session identities, and on a change it drops
 * the page or builds a new one with a new model. The page rebuilds its rows whenever the model
 * emits `changed`; clicks start operations on the model, whose results come back through that same
 * signal. The dialog copies its fields into the draft as they change, then derives its button
 * states and messages from the draft and the model.
 */
#include "TarselMac/Settings/McpServersSettingsView.h"

#include "TarselMac/Accessibility/AccessibleControls.h"
#include "TarselMac/Appearance/PageKit.h"

#include "TarselMac/Appearance/ElidedLabel.h"
#include "TarselMac/Appearance/TarselAppearance.h"
#include "TarselMac/Appearance/ViewInk.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QToolButton>
#include <QVBoxLayout>

namespace TarselMac {

using namespace TarselMacCore;
using Phase = McpServersModel::Phase;

namespace {

// Orange is shared by the draft's problem line and a failed test; green marks a test that passed.
const QColor orange(0xD9, 0x6C, 0x00);
const QColor green(0x2E, 0x9E, 0x44);

// Each button or switch starts its operation and lets it run: its outcome comes back through the model.
template <typename Task> void runDetached(Task task)
{
    // The task arrives by value and its handle ends with this call. A QCoro coroutine is already
    // running by then and goes on without the handle, so whatever it returns is lost to the caller
    // here.
    Q_UNUSED(task);
}

} // namespace

// ---- the tab ----

McpServersSettingsView::McpServersSettingsView(QWidget *parent)
    : SettingsTabView("settings.mcp", parent)
{
    m_layout = new QVBoxLayout(this);
    m_signIn = new QGroupBox(this);
    auto *signInLayout = new QVBoxLayout(m_signIn);
    auto *line = PageKit::wrappedLabel(QStringLiteral("Sign in to manage MCP servers."), m_signIn,
                                       QStringLiteral("mcp-sign-in"));
    PageKit::sheetInk(line, TarselAppearance::secondaryInk().resolve(this));
    signInLayout->addWidget(line);
    m_layout->addWidget(m_signIn);
    m_layout->addStretch(1);
}

void McpServersSettingsView::setConnection(std::optional<Connection> connection)
{
    // After setPreloaded the tab ignores connections for good; otherwise the next sign-in change
    // would replace the supplied model.
    if (m_preloaded)
        return;
    // The identity is the origin followed by the first eight characters of the cookie: origin X
    // with cookie "abcdefghij" gives X + "abcdefgh". A shorter cookie is used whole, and no
    // connection gives no identity.
    const std::optional<QString> identity =
        connection ? std::optional(connection->account.origin + connection->account.cookieValue.left(8))
                   : std::nullopt;
    // An unchanged identity keeps the current page, along with its model and an open editor. The
    // test for `m_list` lets through an account that had no transport at first: its identity is
    // already recorded, but it still needs a page once `servers` arrives.
    if (identity == m_identity && (m_list || !connection))
        return;
    m_identity = identity;
    // An account without a transport ends up like a signed-out one: the old page goes and the
    // sign-in box comes back. The identity has been stored all the same, which is why the test
    // above also looks at `m_list`.
    if (!connection || !connection->servers) {
        dropList();
        m_signIn->show();
        return;
    }
    // Another server or another sign-in: a new page with a new model, loaded at once when shown.
    showList(new McpServersModel(connection->servers));
    // A tab already on screen gets no new show event when its page is swapped, so it has to load
    // here. A hidden one is left to showEvent, which saves loading a page that nobody sees yet.
    if (isVisible())
        m_list->load();
}

void McpServersSettingsView::setPreloaded(McpServersModel *model)
{
    // The flag makes later setConnection calls return at once. Nothing is loaded here: the page
    // loads with the tab's next show event.
    m_preloaded = true;
    showList(model);
}

void McpServersSettingsView::dropList()
{
    if (!m_list)
        return;
    // Out of the tab at once: the old page and its model belong to the session that ended.
    m_list->hide();
    // Unparenting takes the page out of the layout and the tab at once, while deleteLater lets a
    // call still running on the page return first. A model parented to the page is deleted along
    // with it.
    m_list->setParent(nullptr);
    m_list->deleteLater();
    // A QPointer clears itself when the object is destroyed, which is later than this. Clearing it
    // now keeps showEvent and setConnection from treating the outgoing page as the current one.
    m_list = nullptr;
}

void McpServersSettingsView::showList(McpServersModel *model)
{
    dropList();
    m_list = new McpServersList(model, this);
    // A model without a parent becomes the page's child and is deleted with the page, as happens
    // to those setConnection makes. One that has a parent stays with that owner, which must keep
    // it alive while the page uses it.
    if (!model->parent())
        model->setParent(m_list);
    m_signIn->hide();
    m_layout->insertWidget(0, m_list, 1);
}

void McpServersSettingsView::showEvent(QShowEvent *event)
{
    SettingsTabView::showEvent(event);
    // Spontaneous show events come from the window system, for instance when a minimized window is
    // restored, and do not reload. Showing the tab from within the application does, so coming
    // back to it reads the list again.
    if (!event->spontaneous() && m_list)
        m_list->load();
}

// ---- the page ----

McpServersList::McpServersList(McpServersModel *model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("mcp-page"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    // Its controls take the focus and Tab scrolls to each; the area itself is no Tab stop.
    scroll->setFocusPolicy(Qt::NoFocus);
    // The content follows the width of the scroll area, so wrapped labels break anew when the
    // window narrows instead of running off to the side.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll);
    auto *content = new QWidget(scroll);
    scroll->setWidget(content);
    auto *page = new QVBoxLayout(content);

    auto *intro = PageKit::wrappedLabel(
        QStringLiteral("Tools your teammates can use, from MCP servers this Tarsel server runs. "
                       "Secret values stay on the server; Tarsel only shows which ones are set."),
        content, QStringLiteral("mcp-intro"));
    PageKit::sheetInk(intro, TarselAppearance::secondaryInk().resolve(this));
    page->addWidget(intro);

    m_noticeRow = new QWidget(content);
    auto *noticeLine = new QHBoxLayout(m_noticeRow);
    noticeLine->setContentsMargins(0, 0, 0, 0);
    m_notice = PageKit::wrappedLabel(QString(), m_noticeRow, QStringLiteral("mcp-notice"));
    noticeLine->addWidget(m_notice, 1);
    auto *dismiss = new QPushButton(QStringLiteral("Dismiss"), m_noticeRow);
    dismiss->setObjectName(QStringLiteral("mcp-dismiss"));
    dismiss->setAccessibleName(QStringLiteral("Dismiss the notice"));
    dismiss->setFlat(true);
    noticeLine->addWidget(dismiss);
    page->addWidget(m_noticeRow);

    auto *section = new QGroupBox(QStringLiteral("Servers"), content);
    section->setObjectName(QStringLiteral("mcp-servers"));
    section->setAccessibleName(QStringLiteral("Servers"));
    auto *sectionLayout = new QVBoxLayout(section);
    // The rows have a holder and layout of their own, so refresh can take out everything in
    // `m_servers` without touching the group box around it.
    m_serversHolder = new QWidget(section);
    m_servers = new QVBoxLayout(m_serversHolder);
    m_servers->setContentsMargins(0, 0, 0, 0);
    sectionLayout->addWidget(m_serversHolder);
    page->addWidget(section);
    page->addStretch(1);

    // The click changes the model alone; the row disappears when a refresh finds that the model
    // has no notice.
    connect(dismiss, &QPushButton::clicked, this, [this] { m_model->dismissNotice(); });
    connect(m_model, &McpServersModel::changed, this, &McpServersList::refresh);
    // The signal reports later changes, so the state the model already has must be drawn by hand
    // once. This comes last because refresh uses the notice row and the servers layout built
    // above.
    refresh();
}

void McpServersList::load()
{
    runDetached(m_model->load());
}

void McpServersList::refresh()
{
    // What follows is a full rebuild: the old rows are taken down and new ones made for the
    // model's current phase. No widget inside `m_serversHolder` may therefore be kept by pointer
    // across a change of the model.
    m_noticeRow->setVisible(m_model->notice().has_value());
    m_notice->setText(m_model->notice().value_or(QString()));

    while (QLayoutItem *item = m_servers->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            // Out of the tree at once: a deferred deletion may wait while events are processed by hand.
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        // takeAt hands the layout item to the caller, so it has to be deleted here. Deleting the
        // item does not delete its widget, which is why the widget is dealt with separately above.
        delete item;
    }
    const Phase &phase = m_model->phase();
    if (phase.kind == Phase::Kind::loading) {
        auto *spinner = new QProgressBar(m_serversHolder);
        spinner->setObjectName(QStringLiteral("mcp-loading"));
        spinner->setAccessibleName(QStringLiteral("Loading MCP servers"));
        // A range from 0 to 0 turns the bar into a busy indicator with no percentage.
        spinner->setRange(0, 0);
        spinner->setTextVisible(false);
        spinner->setMaximumWidth(120);
        m_servers->addWidget(spinner);
        return;
    }
    // Whatever phase is neither loading nor ready shows its own message and stops here, so "Add
    // server" is offered in the ready phase alone.
    if (phase.kind != Phase::Kind::ready) {
        auto *message =
            PageKit::wrappedLabel(phase.message, m_serversHolder, QStringLiteral("mcp-phase-message"));
        PageKit::sheetInk(message, TarselAppearance::secondaryInk().resolve(this));
        m_servers->addWidget(message);
        return;
    }
    // There is no return after the empty note: the loop below then adds nothing, and the "Add
    // server" button still follows.
    if (m_model->servers().isEmpty()) {
        auto *empty = PageKit::wrappedLabel(QStringLiteral("No MCP servers yet."), m_serversHolder,
                                            QStringLiteral("mcp-empty"));
        PageKit::sheetInk(empty, TarselAppearance::secondaryInk().resolve(this));
        m_servers->addWidget(empty);
    }
    for (const McpServer &server : m_model->servers())
        m_servers->addWidget(row(server));
    auto *add = new QPushButton(QStringLiteral("Add server"), m_serversHolder);
    ViewInk::setPaletteSymbol(add, QStringLiteral("plus"));
    add->setObjectName(QStringLiteral("mcp-add"));
    add->setAccessibleName(QStringLiteral("Add server"));
    connect(add, &QPushButton::clicked, this, [this] { edit(std::nullopt); });
    m_servers->addWidget(add, 0, Qt::AlignLeft);
}

QWidget *McpServersList::row(const McpServer &server)
{
    // Builds the widgets for one server from its listed values. The row is not updated afterwards;
    // a change of the model replaces it as a whole.
    const QColor secondary = TarselAppearance::secondaryInk().resolve(this);
    auto *view = new QWidget(m_serversHolder);
    view->setObjectName(QStringLiteral("mcp-row-") + server.id);
    view->setAccessibleName(server.name);
    auto *line = new QHBoxLayout(view);
    line->setContentsMargins(0, 4, 0, 4);
    auto *column = new QVBoxLayout;
    column->setSpacing(2);
    auto *name = PageKit::wrappedLabel(server.name, view, QStringLiteral("mcp-row-name"));
    QFont bold = name->font();
    bold.setBold(true);
    name->setFont(bold);
    column->addWidget(name);
    // Shortened in the middle to the row's width on screen; a screen reader reads the whole command.
    auto *commandLine = new ElidedLabel(server.commandLine(), view);
    commandLine->setObjectName(QStringLiteral("mcp-row-command"));
    commandLine->setElideMode(Qt::ElideMiddle);
    QFont mono(QStringLiteral("monospace"));
    mono.setStyleHint(QFont::Monospace);
    // The command is drawn at 85 percent of the font's size: 13 points become 11.05.
    mono.setPointSizeF(mono.pointSizeF() * 0.85);
    commandLine->setFont(mono);
    commandLine->setAccessibleName(server.commandLine());
    commandLine->setToolTip(server.commandLine());
    PageKit::sheetInk(commandLine, secondary);
    column->addWidget(commandLine);
    // Secrets appear by key name alone, joined as in "Secrets: A, B".
    if (server.hasSecrets()) {
        auto *secrets =
            PageKit::wrappedLabel(QStringLiteral("Secrets: ") + server.envKeys.join(QStringLiteral(", ")),
                                  view, QStringLiteral("mcp-row-secrets"));
        PageKit::sheetInk(secrets, secondary, PageKit::SheetSize::small);
        column->addWidget(secrets);
    }
    // An absent `bots` adds no line, while a present but empty list counts as a limit: its size of
    // 0 gives "Only for 0 teammates". A size of 1 drops the "s" and gives "Only for 1 teammate".
    if (server.bots) {
        const qsizetype count = server.bots->size();
        auto *limit = PageKit::wrappedLabel(
            QStringLiteral("Only for %1 teammate%2").arg(count).arg(count == 1 ? "" : "s"), view,
            QStringLiteral("mcp-row-limit"));
        PageKit::sheetInk(limit, secondary, PageKit::SheetSize::small);
        column->addWidget(limit);
    }
    line->addLayout(column, 1);

    auto *toggle = new QCheckBox(view);
    toggle->setObjectName(QStringLiteral("mcp-row-on"));
    toggle->setAccessibleName(QStringLiteral("On: ") + server.name);
    toggle->setChecked(server.enabled);
    // A server with secrets cannot be switched from its row. The tooltip sends the user to the
    // editor instead, where the values have to be typed again.
    toggle->setEnabled(!server.hasSecrets());
    toggle->setToolTip(server.hasSecrets()
                           ? QStringLiteral("Edit and re-enter its secrets to turn it on or off.")
                           : QString());
    line->addWidget(toggle, 0, Qt::AlignTop);

    auto *menuButton = new QToolButton(view);
    menuButton->setObjectName(QStringLiteral("mcp-row-menu"));
    menuButton->setAccessibleName(QStringLiteral("More for ") + server.name);
    ViewInk::setPaletteSymbol(menuButton, QStringLiteral("ellipsis.circle"));
    menuButton->setText(QStringLiteral("…"));
    // With InstantPopup a press opens the menu directly; the button has no action of its own.
    menuButton->setPopupMode(QToolButton::InstantPopup);
    menuButton->setAutoRaise(true);
    auto *menu = new QMenu(menuButton);
    QAction *editAction = menu->addAction(QStringLiteral("Edit…"));
    editAction->setObjectName(QStringLiteral("mcp-row-edit"));
    QAction *removeAction = menu->addAction(QStringLiteral("Remove…"));
    removeAction->setObjectName(QStringLiteral("mcp-row-remove"));
    menuButton->setMenu(menu);
    line->addWidget(menuButton, 0, Qt::AlignTop);

    // The handlers hold copies of the server because they run long after this call, when the
    // reference passed in may no longer be valid. The first one supplies the listed state, the
    // second receives the state asked for.
    AccessibleControls::onToggled(
        toggle, this, [server] { return server.enabled; },
        [this, server, toggle](bool on) {
            // The switch keeps the listed state until the model's list is replaced.
            toggle->setChecked(server.enabled);
            // `on` carries the wish although the box was just set back. Switching off an enabled
            // server, for example, passes false while the box still shows on until a refresh
            // builds a new row.
            runDetached(m_model->setEnabled(server, on));
        });
    connect(editAction, &QAction::triggered, this, [this, server] { edit(server); });
    connect(removeAction, &QAction::triggered, this, [this, server] { confirmRemoval(server); });
    return view;
}

void McpServersList::edit(const std::optional<McpServer> &server)
{
    // The last test result lives in the model and not in the dialog, so without this a new editor
    // would open showing the outcome of an earlier server's test.
    m_model->clearTest();
    // The draft is made from the listed server, or blank when none is given. The page is the
    // dialog's parent, so dropping the page takes an open editor with it.
    auto *editor = new McpServerEditor(m_model, server ? McpServerDraft(*server) : McpServerDraft(), this);
    // open returns at once and no pointer to the dialog is kept, so closing it has to free it.
    editor->setAttribute(Qt::WA_DeleteOnClose);
    editor->open();
}

void McpServersList::confirmRemoval(const McpServer &server)
{
    // The question is passed both as title and as text because macOS does not show a message box's
    // title.
    auto *box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Remove ") + server.name + u'?',
                                QStringLiteral("Remove ") + server.name + u'?', QMessageBox::NoButton, this);
    box->setObjectName(QStringLiteral("mcp-remove-confirm"));
    // The text contains the server's name, which Qt could otherwise take for rich text if it held
    // markup.
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(QStringLiteral(
        "Teammates lose its tools on their next turn. Its secret values are deleted from the server."));
    QPushButton *remove = box->addButton(QStringLiteral("Remove"), QMessageBox::DestructiveRole);
    remove->setObjectName(QStringLiteral("mcp-remove-confirm-remove"));
    box->addButton(QMessageBox::Cancel);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Removal starts only for the Remove button, so cancelling leaves the model alone. The server
    // is captured by copy, since the list may change while the question is open.
    connect(box, &QMessageBox::buttonClicked, this, [this, server, remove](QAbstractButton *button) {
        if (button == remove)
            runDetached(m_model->remove(server));
    });
    box->open();
}

// ---- the editor ----

McpServerEditor::McpServerEditor(McpServersModel *model, McpServerDraft draft, QWidget *parent)
    : QDialog(parent)
    , m_model(model)
    , m_draft(std::move(draft))
{
    setObjectName(QStringLiteral("mcp-editor"));
    // An id in the draft marks a server that exists already; a draft without one is for a new
    // server.
    setWindowTitle(m_draft.id ? QStringLiteral("Edit MCP server") : QStringLiteral("Add MCP server"));
    setModal(true);
    setMinimumSize(520, 520);
    auto *outer = new QVBoxLayout(this);
    outer->setSpacing(0);
    // The order matters: form and actionBar create the widgets, wireForm connects them, and
    // refresh writes to both parts. Connecting after the fields are filled also keeps their first
    // texts from being reported as edits.
    outer->addWidget(form(), 1);
    outer->addLayout(actionBar());
    wireForm();
    refresh();
}

// The form: name, command, arguments, secrets, whether it is on, and the last test's outcome.
QWidget *McpServerEditor::form()
{
    auto *formHolder = new QWidget(this);
    auto *form = new QVBoxLayout(formHolder);

    const auto field = [&](const QString &title, const QString &placeholder, const QString &name,
                           const QString &text) {
        auto *label = new QLabel(title, formHolder);
        auto *edit = new QLineEdit(text, formHolder);
        edit->setObjectName(name);
        edit->setPlaceholderText(placeholder);
        edit->setAccessibleName(title);
        label->setBuddy(edit);
        form->addWidget(label);
        form->addWidget(edit);
        return edit;
    };
    m_name = field(QStringLiteral("Name"), QStringLiteral("github"), QStringLiteral("mcp-editor-name"),
                   m_draft.name);
    m_command = field(QStringLiteral("Command"), QStringLiteral("npx or /usr/local/bin/server"),
                      QStringLiteral("mcp-editor-command"), m_draft.command);
    m_args = editor(QStringLiteral("Arguments, one per line"), QStringLiteral("mcp-editor-args"), form);
    m_args->setPlainText(m_draft.argsText);
    m_env = editor(QStringLiteral("Secrets, KEY=value per line"), QStringLiteral("mcp-editor-env"), form);
    m_env->setPlainText(m_draft.envText);
    m_storedNote =
        PageKit::wrappedLabel(QStringLiteral("Stored values are never shown. Enter each one again to save."),
                              formHolder, QStringLiteral("mcp-editor-stored"));
    PageKit::sheetInk(m_storedNote, TarselAppearance::secondaryInk().resolve(this),
                      PageKit::SheetSize::small);
    // The note appears only for a draft with stored keys, as their values cannot be shown in the
    // field above.
    m_storedNote->setVisible(!m_draft.storedEnvKeys.isEmpty());
    form->addWidget(m_storedNote);
    m_enabled = new QCheckBox(QStringLiteral("On"), formHolder);
    m_enabled->setObjectName(QStringLiteral("mcp-editor-on"));
    m_enabled->setAccessibleName(QStringLiteral("On"));
    m_enabled->setChecked(m_draft.enabled);
    form->addWidget(m_enabled);
    m_test = PageKit::wrappedLabel(QString(), formHolder, QStringLiteral("mcp-editor-test-result"));
    form->addWidget(m_test);
    form->addStretch(1);

    return formHolder;
}

// The draft's first problem, "Test", "Cancel" and "Save".
QHBoxLayout *McpServerEditor::actionBar()
{
    auto *bar = new QHBoxLayout;
    bar->setContentsMargins(16, 16, 16, 16);
    m_problem = PageKit::wrappedLabel(QString(), this, QStringLiteral("mcp-editor-problem"));
    PageKit::sheetInk(m_problem, orange, PageKit::SheetSize::small);
    // The height is capped at two lines plus 4 pixels, so a long problem cannot push the bar up:
    // with a line spacing of 14 the limit is 32.
    m_problem->setMaximumHeight(m_problem->fontMetrics().lineSpacing() * 2 + 4);
    bar->addWidget(m_problem, 1);
    m_testButton = new QPushButton(QStringLiteral("Test"), this);
    m_testButton->setObjectName(QStringLiteral("mcp-editor-test"));
    m_testButton->setAccessibleName(QStringLiteral("Test"));
    // Push buttons in a dialog are auto-default and would take Return when focused. Turning that
    // off here and on Cancel leaves Return to Save.
    m_testButton->setAutoDefault(false);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("mcp-editor-cancel"));
    cancel->setAccessibleName(QStringLiteral("Cancel"));
    cancel->setAutoDefault(false);
    m_save = new QPushButton(QStringLiteral("Save"), this);
    m_save->setObjectName(QStringLiteral("mcp-editor-save"));
    m_save->setAccessibleName(QStringLiteral("Save"));
    m_save->setDefault(true);
    bar->addWidget(m_testButton);
    bar->addWidget(cancel);
    bar->addWidget(m_save);

    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    return bar;
}

void McpServerEditor::wireForm()
{
    // These handlers store the new text before they call refresh, because refresh judges the draft
    // and not the fields.
    connect(m_name, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_draft.name = text;
        refresh();
    });
    connect(m_command, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_draft.command = text;
        refresh();
    });
    connect(m_args, &QPlainTextEdit::textChanged, this, [this] {
        m_draft.argsText = m_args->toPlainText();
        refresh();
    });
    connect(m_env, &QPlainTextEdit::textChanged, this, [this] {
        m_draft.envText = m_env->toPlainText();
        refresh();
    });
    connect(m_enabled, &QCheckBox::toggled, this, [this](bool on) { m_draft.enabled = on; });
    connect(m_testButton, &QPushButton::clicked, this, [this] {
        if (m_model)
            runDetached(m_model->test(m_draft));
    });
    connect(m_save, &QPushButton::clicked, this, [this] {
        // The state is checked again on the click itself, so a press during a save or with a
        // faulty draft starts nothing.
        if (!m_model || m_saving || m_draft.problem())
            return;
        // Set before refresh so that Save is disabled and reads "Saving…" before the operation
        // starts; saveIn clears it when the answer arrives.
        m_saving = true;
        refresh();
        saveIn(this, m_model, m_draft);
    });
    connect(m_model, &McpServersModel::changed, this, &McpServerEditor::refresh);
}

QCoro::Task<> McpServerEditor::saveIn(QPointer<McpServerEditor> self, McpServersModel *model,
                                      McpServerDraft draft)
{
    // The function is static and holds the dialog through a QPointer because the dialog can be
    // closed and deleted while the save is awaited. The draft is taken by value for the same
    // reason: a reference into the dialog could dangle after the suspension.
    QPointer<McpServersModel> guarded(model);
    auto saving = model->save(std::move(draft));
    const bool saved = co_await std::move(saving);
    // Cancelling during a save deletes the dialog but does not stop this coroutine; there is then
    // nobody left to tell.
    if (!self)
        co_return;
    // A success closes the dialog. A failure leaves it open with what was typed and enables Save
    // again, so the user can retry without entering the secrets a second time.
    self->m_saving = false;
    if (saved)
        self->accept();
    else
        self->refresh();
    Q_UNUSED(guarded);
}

QPlainTextEdit *McpServerEditor::editor(const QString &title, const QString &name, QVBoxLayout *form)
{
    auto *label = new QLabel(title, this);
    auto *edit = new QPlainTextEdit(this);
    edit->setObjectName(name);
    edit->setAccessibleName(title);
    // Tab moves on to the next control instead of typing a tab character, so keyboard users can
    // leave the field.
    edit->setTabChangesFocus(true);
    edit->setMinimumHeight(60);
    QFont mono(QStringLiteral("monospace"));
    mono.setStyleHint(QFont::Monospace);
    edit->setFont(mono);
    edit->setStyleSheet(QStringLiteral("QPlainTextEdit { background: %1; border-radius: 6px; }")
                            .arg(TarselAppearance::panel().resolve(this).name()));
    // Both widgets start as children of the dialog; adding them to the form's layout makes them
    // children of the widget that layout belongs to.
    form->addWidget(label);
    form->addWidget(edit);
    return edit;
}

void McpServerEditor::refresh()
{
    const std::optional<QString> problem = m_draft.problem();
    m_problem->setText(problem.value_or(QString()));
    m_problem->setVisible(problem.has_value());
    // Testing is a state of the model, saving one of the dialog. A running test therefore blocks
    // another test but not Save.
    const bool testing = m_model && m_model->testing();
    m_testButton->setText(testing ? QStringLiteral("Testing\u2026") : QStringLiteral("Test"));
    m_testButton->setEnabled(!problem && !testing);
    m_save->setText(m_saving ? QStringLiteral("Saving\u2026") : QStringLiteral("Save"));
    m_save->setEnabled(!problem && !m_saving);

    // The two branches differ in type, so the result is a temporary optional, and binding it to a
    // const reference keeps it alive to the end of the function.
    const std::optional<McpTestResult> &result = m_model ? m_model->lastTest() : std::nullopt;
    m_test->setVisible(result.has_value());
    if (!result)
        return;
    if (result->ok) {
        // A passed test without a tool list counts as an empty one and reads "Started. 0 tools: ".
        const QList<McpTestResult::Tool> tools = result->tools.value_or(QList<McpTestResult::Tool>());
        QStringList names;
        // At most six names are listed while the count covers them all: nine tools give "9 tools:
        // " and the first six names.
        for (const McpTestResult::Tool &tool : tools.mid(0, 6))
            names << tool.name;
        // One tool is "1 tool", never "1 tools".
        const QString counted = tools.size() == 1
                                    ? QStringLiteral("\u2714 Started. 1 tool: ")
                                    : QStringLiteral("\u2714 Started. %1 tools: ").arg(tools.size());
        m_test->setText(counted + names.join(QStringLiteral(", ")));
        PageKit::sheetInk(m_test, green);
    } else {
        // A failed test without an error text falls back to a general sentence, so the warning
        // sign does not stand alone.
        m_test->setText(QStringLiteral("\u26A0 ") +
                        result->error.value_or(QStringLiteral("The server didn\u2019t start.")));
        PageKit::sheetInk(m_test, orange);
    }
}

} // namespace TarselMac

#include "moc_McpServersSettingsView.cpp"
