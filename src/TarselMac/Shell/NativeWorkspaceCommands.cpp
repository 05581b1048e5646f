/*
 * Builds a window's workspace and text-editing actions and decides when each is enabled. With a
 * menu bar, the constructor adds the Edit and Navigate menus and extends an existing File menu;
 * without one, the window holds the workspace actions itself. Enabled states are recomputed when a
 * menu is about to show or the hub signals a change. A chosen action does not rely on that state:
 * it looks up the window's shell or focused text field again before acting, since either may have
 * changed in between.
 */
#include "TarselMac/Shell/NativeWorkspaceCommands.h"

#include "TarselMac/Shell/LiveShellView.h"
#include "TarselMacCore/Shell/WorkspaceCommandRules.h"

#include <QAbstractButton>
#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace TarselMac {

using TarselMacCore::NativeWorkspaceCommandActions;
using TarselMacCore::WorkspaceCommand;
namespace Rules = TarselMacCore::WorkspaceCommandRules;

namespace {

// A new value needs a case in both allows() and apply(), and an entry at the same position in the
// two tables that build and refresh the menu items.
enum class TextEdit { undo, redo, cut, copy, paste, selectAll };

// The text field that has the window's focus, whichever kind it is; an editable combo box counts by its
// line edit.
struct FocusedText {
    // At most one of the three is set, because a single focused widget is cast to three unrelated
    // classes; with none set, the struct tests as false.
    QLineEdit *line = nullptr;
    QTextEdit *rich = nullptr;
    QPlainTextEdit *plain = nullptr;

    explicit operator bool() const { return line || rich || plain; }

    // With no field at all this answers true, so the edits that would change text are refused.
    bool readOnly() const
    {
        return line ? line->isReadOnly() : rich ? rich->isReadOnly() : plain ? plain->isReadOnly() : true;
    }
    bool hasSelection() const
    {
        // A line edit that masks its input reports no selection, which keeps Cut and Copy disabled
        // for passwords.
        if (line)
            return line->hasSelectedText() && line->echoMode() == QLineEdit::Normal;
        if (rich)
            return rich->textCursor().hasSelection();
        return plain && plain->textCursor().hasSelection();
    }
    bool canUndo() const
    {
        if (line)
            return line->isUndoAvailable();
        if (rich)
            return rich->document()->isUndoAvailable();
        return plain && plain->document()->isUndoAvailable();
    }
    bool canRedo() const
    {
        if (line)
            return line->isRedoAvailable();
        if (rich)
            return rich->document()->isRedoAvailable();
        return plain && plain->document()->isRedoAvailable();
    }
};

FocusedText focusedText(QWidget *window)
{
    FocusedText text;
    // This is the window's own record of its focused child, which remains while an open menu has
    // the keyboard.
    QWidget *focus = window ? window->focusWidget() : nullptr;
    if (!focus)
        return text;
    if (auto *combo = qobject_cast<QComboBox *>(focus); combo && combo->isEditable())
        focus = combo->lineEdit();
    text.line = qobject_cast<QLineEdit *>(focus);
    text.rich = qobject_cast<QTextEdit *>(focus);
    text.plain = qobject_cast<QPlainTextEdit *>(focus);
    // The viewport of a text edit can hold the focus after a click.
    if (!text && focus->parentWidget()) {
        text.rich = qobject_cast<QTextEdit *>(focus->parentWidget());
        text.plain = qobject_cast<QPlainTextEdit *>(focus->parentWidget());
    }
    return text;
}

bool allows(const FocusedText &text, TextEdit edit)
{
    // Without this check Select All would be allowed with no field focused, and apply() would then
    // call through a null pointer.
    if (!text)
        return false;
    switch (edit) {
    case TextEdit::undo:
        return !text.readOnly() && text.canUndo();
    case TextEdit::redo:
        return !text.readOnly() && text.canRedo();
    case TextEdit::cut:
        return !text.readOnly() && text.hasSelection();
    case TextEdit::copy:
        return text.hasSelection();
    case TextEdit::paste: {
        // Only clipboard content that offers text counts, so an image alone leaves Paste disabled,
        // in a rich text field too.
        const QMimeData *data = QGuiApplication::clipboard()->mimeData();
        return !text.readOnly() && data && data->hasText();
    }
    case TextEdit::selectAll:
        return true;
    }
    return false;
}

// What the window offers to undo besides typing: a shown button that answers the undo key (the sidebar's
// "Undo" after a teammate was hidden). The menu's Undo reaches it when the focused field has nothing of its
// own to undo, as the key does.
QAbstractButton *windowUndo(QWidget *window)
{
    if (!window)
        return nullptr;
    // A platform may bind several keys to undo, so a button matches if its shortcut is any one of
    // them.
    const QList<QKeySequence> undoKeys = QKeySequence::keyBindings(QKeySequence::Undo);
    for (QAbstractButton *button : window->findChildren<QAbstractButton *>()) {
        // Hidden or disabled buttons are passed over, so Undo is not offered for a button the user
        // could not press; the first match wins.
        if (!button->shortcut().isEmpty() && undoKeys.contains(button->shortcut()) && button->isVisible() &&
            button->isEnabled())
            return button;
    }
    return nullptr;
}

void apply(const FocusedText &text, TextEdit edit)
{
    // The check is repeated here because the menu's enabled state may be out of date. It also
    // guarantees that a field is set, which the final else below depends on.
    if (!allows(text, edit))
        return;
    // The lambda is generic because the three field classes share these method names but no base
    // class that declares them.
    const auto on = [&](auto *field) {
        switch (edit) {
        case TextEdit::undo:
            field->undo();
            break;
        case TextEdit::redo:
            field->redo();
            break;
        case TextEdit::cut:
            field->cut();
            break;
        case TextEdit::copy:
            field->copy();
            break;
        case TextEdit::paste:
            field->paste();
            break;
        case TextEdit::selectAll:
            field->selectAll();
            break;
        }
    };
    if (text.line)
        on(text.line);
    else if (text.rich)
        on(text.rich);
    else
        on(text.plain);
}

} // namespace

// The bar owns this object when there is one, otherwise the window does, so it goes away with its
// owner. Without a bar the window must not be null, since it receives the actions directly.
NativeWorkspaceCommands::NativeWorkspaceCommands(QWidget *window, QMenuBar *bar, WorkspaceCommandsHub *hub,
                                                 std::function<void(const QString &)> openWindow)
    : QObject(bar ? static_cast<QObject *>(bar) : window)
    , m_window(window)
    , m_openWindow(std::move(openWindow))
{
    // A main window's File menu comes before these; the Settings and Routines windows have none, and
    // nothing of a workspace to make an agent in.
    QMenu *file =
        bar ? bar->findChild<QMenu *>(QStringLiteral("menu.file"), Qt::FindDirectChildrenOnly) : nullptr;
    // The separator goes before the first existing item, and workspace items are later inserted
    // before the separator in rule order: a menu holding X becomes A, B, separator, X. In an empty
    // menu value(0) is null and the separator is simply appended.
    QAction *fileItems = file ? file->insertSeparator(file->actions().value(0)) : nullptr;
    QMenu *edit = nullptr;
    QMenu *navigate = nullptr;
    if (bar) {
        edit = bar->addMenu(QStringLiteral("Edit"));
        edit->setObjectName(QStringLiteral("menu.edit"));
        addTextEditing(edit);
        edit->addSeparator();
        navigate = bar->addMenu(QStringLiteral("Navigate"));
        navigate->setObjectName(QStringLiteral("menu.navigate"));
    }
    for (const TarselMacCore::WorkspaceCommandItem &item : Rules::items()) {
        const bool inFile = item.menu == QLatin1String("File");
        if (inFile && !file)
            continue;
        // Any menu name other than File or Edit lands in Navigate. Without a bar both of those
        // pointers are null, which selects the window branch below.
        QMenu *menu = inFile ? file : item.menu == QLatin1String("Edit") ? edit : navigate;
        QAction *action = new QAction(item.title, menu ? static_cast<QObject *>(menu) : this);
        // The File menu's own items ("New Window" …) follow the workspace's, after a separator. Without
        // menus the window itself holds the action, whose keys then work wherever the window has focus.
        if (menu)
            menu->insertAction(inFile ? fileItems : nullptr, action);
        else
            window->addAction(action);
        action->setObjectName(item.objectName);
        action->setShortcut(QKeySequence(QStringLiteral("Ctrl+") + item.key));
        // refresh() reads the command back from this property to decide whether the action is
        // enabled.
        action->setProperty("workspaceCommand", static_cast<int>(item.command));
        const WorkspaceCommand command = item.command;
        QObject::connect(action, &QAction::triggered, this, [this, command] {
            // Read at the moment of choosing: the window may have signed out since the menu was drawn.
            const std::optional<NativeWorkspaceCommandActions> actions = actionsOf(m_window);
            // A null pointer tells the rules that no shell is present. The pointer refers to the
            // local optional above, so it is valid only during this call.
            Rules::run(command, actions ? &*actions : nullptr, m_openWindow);
        });
        m_workspace.append(action);
        m_all.append(action);
    }
    for (QMenu *menu : {file, edit, navigate}) {
        if (menu)
            QObject::connect(menu, &QMenu::aboutToShow, this, &NativeWorkspaceCommands::refresh);
    }
    // Opening a menu is not enough to keep the states current: a shortcut works without any menu
    // being shown, and a disabled action ignores its key.
    if (hub)
        QObject::connect(hub, &WorkspaceCommandsHub::changed, this, &NativeWorkspaceCommands::refresh);
    // Sets the first enabled states, so the keys are right before any menu has been opened.
    refresh();
}

void NativeWorkspaceCommands::addTextEditing(QMenu *edit)
{
    // The order of entries must match the array in refreshTextEditing(), which pairs them with the
    // actions by index.
    const struct {
        TextEdit edit;
        const char *title;
        const char *name;
        QKeySequence::StandardKey key;
    } group[] = {
        {TextEdit::undo, "Undo", "menu.undo", QKeySequence::Undo},
        {TextEdit::redo, "Redo", "menu.redo", QKeySequence::Redo},
        {TextEdit::cut, "Cut", "menu.cut", QKeySequence::Cut},
        {TextEdit::copy, "Copy", "menu.copy", QKeySequence::Copy},
        {TextEdit::paste, "Paste", "menu.paste", QKeySequence::Paste},
        {TextEdit::selectAll, "Select All", "menu.selectAll", QKeySequence::SelectAll},
    };
    for (const auto &entry : group) {
        // The separators give three groups: Undo and Redo, then Cut, Copy and Paste, then Select
        // All.
        if (entry.edit == TextEdit::cut || entry.edit == TextEdit::selectAll)
            edit->addSeparator();
        QAction *action = edit->addAction(QString::fromLatin1(entry.title));
        action->setObjectName(QString::fromLatin1(entry.name));
        // The field itself takes these keys while it has the focus; the shortcut shows in the menu.
        action->setShortcut(QKeySequence(entry.key));
        action->setShortcutContext(Qt::WidgetShortcut);
        const TextEdit what = entry.edit;
        QObject::connect(action, &QAction::triggered, this, [this, what] {
            const FocusedText text = focusedText(m_window);
            // The field's own undo comes first; the window's undo button is clicked only when the
            // field has nothing to undo, and nothing happens if there is no such button.
            if (what == TextEdit::undo && !allows(text, what)) {
                if (QAbstractButton *undo = windowUndo(m_window))
                    undo->click();
                return;
            }
            apply(text, what);
        });
        m_textEditing.append(action);
        m_all.append(action);
    }
}

NativeWorkspaceCommands *NativeWorkspaceCommands::addKeys(QWidget *window, WorkspaceCommandsHub *hub,
                                                          std::function<void(const QString &)> openWindow)
{
    // The window becomes the parent, so the caller does not delete the result.
    return new NativeWorkspaceCommands(window, nullptr, hub, std::move(openWindow));
}

std::optional<NativeWorkspaceCommandActions> NativeWorkspaceCommands::actionsOf(QWidget *window)
{
    LiveShellView *shell = LiveShellView::of(window);
    if (!shell)
        return std::nullopt;
    return shell->workspaceCommandActions();
}

// Returns null for an unknown name, which includes text-editing names such as "menu.undo" when
// there is no bar, because that group is then not created.
QAction *NativeWorkspaceCommands::action(const QString &objectName) const
{
    for (QAction *action : m_all) {
        if (action->objectName() == objectName)
            return action;
    }
    return nullptr;
}

void NativeWorkspaceCommands::refresh()
{
    const std::optional<NativeWorkspaceCommandActions> actions = actionsOf(m_window);
    for (QAction *action : std::as_const(m_workspace)) {
        const auto command = static_cast<WorkspaceCommand>(action->property("workspaceCommand").toInt());
        action->setEnabled(Rules::enabled(command, actions ? &*actions : nullptr));
    }
    refreshTextEditing();
}

void NativeWorkspaceCommands::refreshTextEditing()
{
    const FocusedText text = focusedText(m_window);
    // Index 3, for example, is Copy both here and in the list filled by addTextEditing();
    // reordering one alone would enable the wrong items.
    const TextEdit order[] = {TextEdit::undo, TextEdit::redo,  TextEdit::cut,
                              TextEdit::copy, TextEdit::paste, TextEdit::selectAll};
    // Without a bar the list is empty and the loop does nothing. Undo also stays enabled when only
    // the window's undo button can answer it, matching what choosing the item does.
    for (int i = 0; i < m_textEditing.size(); ++i)
        m_textEditing[i]->setEnabled(allows(text, order[i]) ||
                                     (order[i] == TextEdit::undo && windowUndo(m_window)));
}

} // namespace TarselMac

#include "moc_NativeWorkspaceCommands.cpp"
