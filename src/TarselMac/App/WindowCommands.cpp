#include "TarselMac/App/WindowCommands.h"

#include "Platform/PlatformWords.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QShortcut>
#include <QWidget>

namespace TarselMac::WindowCommands {

void addCloseKeys(QWidget *window, bool escapeCloses)
{
    QList<QKeySequence> keys{QKeySequence(Qt::CTRL | Qt::Key_W)};
    for (const QKeySequence &key : QKeySequence::keyBindings(QKeySequence::Close)) {
        if (!keys.contains(key))
            keys.append(key);
    }
    if (escapeCloses)
        keys.append(QKeySequence(Qt::Key_Escape));
    for (const QKeySequence &key : keys) {
        auto *shortcut = new QShortcut(key, window);
        shortcut->setContext(Qt::WindowShortcut);
        QObject::connect(shortcut, &QShortcut::activated, window, &QWidget::close);
    }
}

QStringList shortcutLines(const QMenuBar *bar)
{
    QStringList lines;
    const auto walk = [&lines](const auto &self, const QList<QAction *> &actions) -> void {
        for (QAction *action : actions) {
            if (QMenu *menu = action->menu()) {
                self(self, menu->actions());
                continue;
            }
            if (action->isSeparator() || action->shortcut().isEmpty())
                continue;
            QString title = action->text();
            title.remove(u'&');
            lines << title + u'\t' + Platform::PlatformWords::shortcut(action->shortcut());
        }
    };
    walk(walk, bar->actions());
    return lines;
}

QMenu *addHelpMenu(QMenuBar *bar, QWidget *window)
{
    QMenu *help = bar->addMenu(QStringLiteral("Help"));
    help->setObjectName(QStringLiteral("menu.help"));
    QAction *keys = help->addAction(QStringLiteral("Keyboard Shortcuts"));
    keys->setObjectName(QStringLiteral("menu.keyboardShortcuts"));
    QObject::connect(keys, &QAction::triggered, window, [bar, window] {
        auto *box = new QMessageBox(QMessageBox::NoIcon, QStringLiteral("Keyboard Shortcuts"),
                                    shortcutLines(bar).join(u'\n'), QMessageBox::Close, window);
        box->setObjectName(QStringLiteral("keyboardShortcuts"));
        box->setTextFormat(Qt::PlainText);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    });
    QAction *about = help->addAction(QStringLiteral("About Tarsel"));
    about->setObjectName(QStringLiteral("menu.about"));
    about->setMenuRole(QAction::AboutRole);
    QObject::connect(about, &QAction::triggered, window, [window] {
        QMessageBox::about(window, QStringLiteral("About Tarsel"),
                           QStringLiteral("Tarsel %1").arg(QCoreApplication::applicationVersion()));
    });
    return help;
}

} // namespace TarselMac::WindowCommands
