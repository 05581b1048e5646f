#include "TarselMac/App/WindowCommands.h"

#include "Platform/PlatformWords.h"
#include "TarselMac/Settings/Account/NativeSettingsView.h"

#include <QAction>
#include <QApplication>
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
        // The version this build was made as, the same text as the Account tab's "Build" row.
        auto *box = new QMessageBox(QMessageBox::NoIcon, QStringLiteral("About Tarsel"),
                                    QStringLiteral("Tarsel ") + NativeSettingsView::buildVersion(),
                                    QMessageBox::Close, window);
        box->setObjectName(QStringLiteral("aboutTarsel"));
        box->setTextFormat(Qt::PlainText);
        if (!QApplication::windowIcon().isNull())
            box->setIconPixmap(QApplication::windowIcon().pixmap(64, 64));
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    });
    return help;
}

} // namespace TarselMac::WindowCommands
