/*
 * Gives windows their close keys and Help menu, and lists the keyboard shortcuts for display. The
 * list is gathered from the live menu bar by shortcutRows(), while keysOutsideMenus() supplies
 * rows for keys that no menu action carries. Both yield the same row type, which
 * showKeyboardShortcuts() lays out as a grid and shortcutLines() turns into plain text. The Help
 * menu ties them together: it joins the two lists each time its command is triggered.
 */
#include "TarselMac/App/WindowCommands.h"

#include "Platform/PlatformWords.h"
#include "TarselMac/Settings/Account/NativeSettingsView.h"
#include "TarselMacCore/Shell/AppMode.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>

namespace TarselMac::WindowCommands {

void addCloseKeys(QWidget *window, bool escapeCloses)
{
    QList<QKeySequence> keys{QKeySequence(Qt::CTRL | Qt::Key_W)};
    // The platform's close bindings often include Ctrl+W already. Two shortcuts with one key in
    // the same window are ambiguous to Qt, which then emits activatedAmbiguously instead of
    // activated, so a duplicate would stop the key from closing anything.
    for (const QKeySequence &key : QKeySequence::keyBindings(QKeySequence::Close)) {
        if (!keys.contains(key))
            keys.append(key);
    }
    if (escapeCloses)
        keys.append(QKeySequence(Qt::Key_Escape));
    for (const QKeySequence &key : keys) {
        auto *shortcut = new QShortcut(key, window);
        shortcut->setContext(Qt::WindowShortcut);
        // A held key closes this window, not the one that comes to the front after it.
        shortcut->setAutoRepeat(false);
        // Going through close() lets the window's own close event still refuse or do its work.
        QObject::connect(shortcut, &QShortcut::activated, window, &QWidget::close);
    }
}

QList<ShortcutRow> shortcutRows(const QMenuBar *bar)
{
    QList<ShortcutRow> rows;
    // The lambda receives itself as an argument in order to recurse. Commands in a submenu keep
    // the title of the top-level menu, so they are listed under that heading however deep they
    // sit.
    const auto walk = [&rows](const auto &self, const QString &menuTitle,
                              const QList<QAction *> &actions) -> void {
        for (QAction *action : actions) {
            if (QMenu *menu = action->menu()) {
                self(self, menuTitle, menu->actions());
                continue;
            }
            if (action->isSeparator() || action->shortcut().isEmpty())
                continue;
            QString title = action->text();
            // The ampersand marks the mnemonic letter in Qt action texts: "&Close" is listed as
            // "Close".
            title.remove(u'&');
            rows.append({menuTitle, title, Platform::PlatformWords::shortcut(action->shortcut())});
        }
    };
    for (QAction *top : bar->actions()) {
        if (QMenu *menu = top->menu()) {
            QString title = top->text();
            title.remove(u'&');
            walk(walk, title, menu->actions());
        }
    }
    return rows;
}

QList<ShortcutRow> keysOutsideMenus(const QString &summonKeys, const QString &dictationKeys)
{
    using Platform::PlatformWords::shortcut;
    const QString conversation = QStringLiteral("Conversation");
    QList<ShortcutRow> rows{
        {conversation, QStringLiteral("Send message"), shortcut(QKeySequence(Qt::Key_Return))},
        {conversation, QStringLiteral("New line in a message"),
         shortcut(QKeySequence(Qt::SHIFT | Qt::Key_Return))},
        {conversation, QStringLiteral("Stop the reply"), shortcut(QKeySequence(Qt::Key_Escape))},
        {QStringLiteral("Anywhere"), QStringLiteral("Summon Tarsel"), summonKeys},
        {QStringLiteral("Anywhere"), QStringLiteral("Dictate into any app (hold)"), dictationKeys},
    };
    for (TarselMacCore::AppMode mode : TarselMacCore::AppModes::all) {
        // The shortcut digit must be a decimal digit, since digitValue() gives -1 for other
        // characters. The key codes of the digits are consecutive, so '2' gives Key_0 + 2, which
        // is Key_2, shown with Ctrl and Meta.
        const int digit = TarselMacCore::AppModes::shortcutDigit(mode).digitValue();
        rows.append({QStringLiteral("Window"), QStringLiteral("Show ") + TarselMacCore::AppModes::title(mode),
                     shortcut(QKeySequence(Qt::CTRL | Qt::META | Qt::Key(Qt::Key_0 + digit)))});
    }
    return rows;
}

QStringList shortcutLines(const QList<ShortcutRow> &rows)
{
    QStringList lines;
    // The menu's name is left out, so equal command names from different menus cannot be told
    // apart here.
    for (const ShortcutRow &row : rows)
        lines << row.command + u'\t' + row.keys;
    return lines;
}

QStringList shortcutLines(const QMenuBar *bar)
{
    return shortcutLines(shortcutRows(bar));
}

QDialog *showKeyboardShortcuts(const QList<ShortcutRow> &rows, QWidget *window)
{
    auto *sheet = new QDialog(window);
    sheet->setObjectName(QStringLiteral("keyboardShortcuts"));
    sheet->setWindowTitle(QStringLiteral("Keyboard Shortcuts"));
    sheet->setAccessibleName(sheet->windowTitle());
    // The returned pointer is dangling once the sheet has closed; a caller that keeps it needs a
    // QPointer.
    sheet->setAttribute(Qt::WA_DeleteOnClose);

    // One grid for every menu, so that the keys of all commands start at one edge whatever the length of
    // the commands' names (tab stops in a message box line up only while every name is short).
    auto *table = new QWidget;
    table->setObjectName(QStringLiteral("keyboardShortcuts-table"));
    auto *grid = new QGridLayout(table);
    grid->setHorizontalSpacing(32);
    grid->setVerticalSpacing(4);
    grid->setColumnStretch(0, 1);
    QString menuTitle;
    int line = 0;
    for (const ShortcutRow &row : rows) {
        // A heading is written whenever the menu differs from the previous row's, so the rows of
        // one menu must be adjacent or its heading appears again.
        if (row.menu != menuTitle) {
            menuTitle = row.menu;
            auto *heading = new QLabel(menuTitle, table);
            heading->setObjectName(QStringLiteral("keyboardShortcuts-menu"));
            heading->setTextFormat(Qt::PlainText);
            QFont bold = heading->font();
            bold.setBold(true);
            heading->setFont(bold);
            // An empty grid row separates the menus. With two commands in the first menu, its
            // heading takes row 0 and the commands rows 1 and 2; row 3 becomes the gap, the next
            // heading goes to row 4 and its first command to row 5.
            if (line > 0)
                grid->setRowMinimumHeight(line++, 8);
            grid->addWidget(heading, line++, 0, 1, 2);
        }
        auto *command = new QLabel(row.command, table);
        command->setObjectName(QStringLiteral("keyboardShortcuts-command"));
        command->setTextFormat(Qt::PlainText);
        auto *keys = new QLabel(row.keys, table);
        keys->setObjectName(QStringLiteral("keyboardShortcuts-keys"));
        keys->setTextFormat(Qt::PlainText);
        // A screen reader that reaches the keys alone hears the command too, as in "Close:
        // Ctrl+W".
        keys->setAccessibleName(row.command + u": " + row.keys);
        keys->setTextInteractionFlags(Qt::TextSelectableByMouse);
        grid->addWidget(command, line, 0, Qt::AlignLeft | Qt::AlignVCenter);
        grid->addWidget(keys, line, 1, Qt::AlignLeft | Qt::AlignVCenter);
        ++line;
    }
    auto *scroll = new QScrollArea(sheet);
    scroll->setObjectName(QStringLiteral("keyboardShortcuts-scroll"));
    // A Tab stop of its own, so that the keys scroll: named as the sheet is.
    scroll->setAccessibleName(QStringLiteral("Keyboard Shortcuts"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(table);
    // The sheet sizes to its table, up to most of the screen's height; past that the table scrolls.
    const QSize wanted = table->sizeHint();
    // Three quarters of the height left free by panels: 1000 pixels allow 750. Without a window or
    // screen to measure, 600 is the limit.
    const int available =
        window && window->screen() ? window->screen()->availableGeometry().height() * 3 / 4 : 600;
    // The horizontal scroll bar is off, so the width must include room for the vertical one, or it
    // would cover the end of the keys.
    scroll->setMinimumWidth(wanted.width() + scroll->verticalScrollBar()->sizeHint().width());
    scroll->setMinimumHeight(std::min(wanted.height(), available));

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, sheet);
    buttons->setObjectName(QStringLiteral("keyboardShortcuts-buttons"));
    QPushButton *close = buttons->button(QDialogButtonBox::Close);
    close->setObjectName(QStringLiteral("keyboardShortcuts-close"));
    close->setAccessibleName(QStringLiteral("Close"));
    // The Close button has the reject role, so it ends the sheet the same way as Escape does in a
    // QDialog.
    QObject::connect(buttons, &QDialogButtonBox::rejected, sheet, &QDialog::reject);
    auto *column = new QVBoxLayout(sheet);
    column->addWidget(scroll);
    column->addWidget(buttons);
    // open() returns at once and blocks only the parent window, so the sheet is still showing when
    // the caller gets it.
    sheet->open();
    return sheet;
}

QMenu *addHelpMenu(QMenuBar *bar, QWidget *window, std::function<QList<ShortcutRow>()> moreKeys)
{
    QMenu *help = bar->addMenu(QStringLiteral("Help"));
    help->setObjectName(QStringLiteral("menu.help"));
    QAction *keys = help->addAction(QStringLiteral("Keyboard Shortcuts"));
    keys->setObjectName(QStringLiteral("menu.keyboardShortcuts"));
    // F1, where Linux desktops look for help.
    keys->setShortcut(QKeySequence(QKeySequence::HelpContents));
    keys->setShortcutContext(Qt::WindowShortcut);
    // With the window as context, the connection ends when the window is destroyed, and the
    // captured pointer is not used after that. The bar is read at the same late moment, so menus
    // added after Help are listed as well.
    QObject::connect(keys, &QAction::triggered, window, [bar, window, moreKeys = std::move(moreKeys)] {
        // Read as the sheet opens: a voice shortcut may have been set since.
        showKeyboardShortcuts(shortcutRows(bar) + (moreKeys ? moreKeys() : QList<ShortcutRow>()), window);
    });
    QAction *about = help->addAction(QStringLiteral("About Tarsel"));
    about->setObjectName(QStringLiteral("menu.about"));
    // On macOS this role moves the command into the application menu; elsewhere it stays under
    // Help.
    about->setMenuRole(QAction::AboutRole);
    QObject::connect(about, &QAction::triggered, window, [window] {
        // The version this build was made as, the same text as the Account tab's "Build" row.
        auto *box = new QMessageBox(QMessageBox::NoIcon, QStringLiteral("About Tarsel"),
                                    QStringLiteral("Tarsel ") + NativeSettingsView::buildVersion(),
                                    QMessageBox::Close, window);
        box->setObjectName(QStringLiteral("aboutTarsel"));
        box->setTextFormat(Qt::PlainText);
        // Without an application icon the box shows its text alone.
        if (!QApplication::windowIcon().isNull())
            box->setIconPixmap(QApplication::windowIcon().pixmap(64, 64));
        // Each trigger makes a new box, which would otherwise stay alive as a hidden child of the
        // window.
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    });
    return help;
}

} // namespace TarselMac::WindowCommands
