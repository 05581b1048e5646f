#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class QDialog;
class QMenu;
class QMenuBar;
class QWidget;

namespace TarselMac {

// The keys and menus every window of the application shares on the desktop: Ctrl+W closes a window,
// Escape closes a window that is a panel (Settings), and the menu bar ends with a Help menu.
namespace WindowCommands {

// Ctrl+W (and the system's own close key) closes `window`; with `escapeCloses`, Escape does too.
void addCloseKeys(QWidget *window, bool escapeCloses);

struct ShortcutRow;

// The Help menu: "Keyboard Shortcuts" (F1: the menu bar's commands and their keys, as this system writes
// them, then `moreKeys`, asked each time the sheet opens) and "About Tarsel".
QMenu *addHelpMenu(QMenuBar *bar, QWidget *window, std::function<QList<ShortcutRow>()> moreKeys = {});

// A command of the menu bar that has a shortcut: the top-level menu it is in, its name and its keys as this
// system writes them.
struct ShortcutRow {
    QString menu;
    QString command;
    QString keys;
    bool operator==(const ShortcutRow &) const = default;
};
QList<ShortcutRow> shortcutRows(const QMenuBar *bar);

// The keys the application answers outside its menus: a conversation's (send, a new line, stopping the
// reply), the two voice shortcuts as they are set, and the keys that switch the window's mode.
QList<ShortcutRow> keysOutsideMenus(const QString &summonKeys, const QString &dictationKeys);

// The "Keyboard Shortcuts" sheet over `window`: every row of `shortcutRows`, under its menu's name, with the
// keys in one column. It closes with Close or Escape and deletes itself.
QDialog *showKeyboardShortcuts(const QList<ShortcutRow> &rows, QWidget *window);

// "Command<TAB>Keys" for every command of the menu bar that has a shortcut, in menu order.
QStringList shortcutLines(const QMenuBar *bar);
QStringList shortcutLines(const QList<ShortcutRow> &rows);

} // namespace WindowCommands

} // namespace TarselMac
