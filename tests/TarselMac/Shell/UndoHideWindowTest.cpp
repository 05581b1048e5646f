// Ctrl+Z in a signed-in window after a teammate was hidden from its sidebar row's menu, pressed where a
// person's focus is: the composer, the sidebar's list, a button, the sidebar's search field. It brings
// the teammate back, as the banner's Undo does; a text field that has typing of its own to undo undoes that
// first, and the next Ctrl+Z brings the teammate back.
#include "Platform/Preferences.h"
#include "TarselMac/Shell/LiveShellView.h"
#include "TarselMac/Shell/NativeWorkspaceCommands.h"
#include "TarselMac/Sidebar/FleetSidebar.h"
#include "TarselMacCore/LiveSession/FleetListModel.h"
#include "TarselMacCore/Sidebar/FleetSidebarRows.h"
#include "TarselMacCore/Sidebar/SidebarHarness.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTest>

#include <functional>

using namespace SidebarHarness;
using TarselMacCore::FleetListModel;
using TarselMacCore::FleetRowKind;
namespace FleetSidebarRole = TarselMacCore::FleetSidebarRole;

namespace {

struct SignedInWindow {
    Harness h;
    TarselMac::WorkspaceCommandsHub hub;
    QMainWindow window;
    TarselMac::LiveShellView *shell = nullptr;

    SignedInWindow()
    {
        TarselMac::LiveShellEnvironment environment;
        environment.live = h.live.get();
        environment.defaults = std::make_shared<Platform::Preferences>();
        environment.sidebar = h.sidebarCollaborators();
        environment.setDemoMode = [](bool) {};
        environment.openWindow = [](const QString &) {};
        environment.showSettings = [] {};
        environment.commands = &hub;
        shell = new TarselMac::LiveShellView(std::move(environment), false);
        window.setCentralWidget(shell);
        // The Edit menu's Undo, with its Ctrl+Z, as every main window has it.
        new TarselMac::NativeWorkspaceCommands(&window, window.menuBar(), &hub, [](const QString &) {});
        shell->windowState()->setSelectedThreadId(QStringLiteral("t-b10"));
        window.resize(1100, 760);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        settle();
    }
    static void settle()
    {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }
    QListView *list() const { return shell->sidebar()->list(); }
    QModelIndex row(const QString &id) const
    {
        const QAbstractItemModel *model = list()->model();
        for (int r = 0; r < model->rowCount(); ++r) {
            const QModelIndex at = model->index(r, 0);
            if (FleetRowKind(at.data(FleetSidebarRole::Kind).toInt()) == FleetRowKind::teammate &&
                at.data(FleetListModel::IdRole).toString() == id)
                return at;
        }
        return {};
    }
    bool hidden(const QString &id) const
    {
        for (const ZuzodozizOrir::Bot &bot : h.live->fleet().bots) {
            if (bot.id == id)
                return bot.hidden.value_or(false);
        }
        return false;
    }
    bool bannerShown() const
    {
        return window.findChild<QWidget *>(QStringLiteral("sidebar.undoBanner"))->isVisibleTo(&window);
    }
    // Hides the teammate with the right button's menu, as a person does; the focus goes back to where it
    // was when the menu closes.
    void hideFromItsMenu(const QString &id)
    {
        ZuzodozizOrir::Bot bot;
        for (const ZuzodozizOrir::Bot &each : h.live->fleet().bots) {
            if (each.id == id)
                bot = each;
        }
        bot.hidden = true;
        h.transport->nextBot = bot;
        const QModelIndex at = row(id);
        ASSERT_TRUE(at.isValid()) << id.toStdString();
        list()->scrollTo(at);
        const QPoint point = list()->visualRect(at).center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, point, list()->viewport()->mapToGlobal(point));
        QApplication::sendEvent(list()->viewport(), &event);
        QMenu *menu = nullptr;
        ASSERT_TRUE(TestSupport::waitUntil(
            [&] { return (menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())); }));
        QAction *hide = nullptr;
        for (QAction *action : menu->actions()) {
            if (action->objectName() == u"rowMenu.hide")
                hide = action;
        }
        ASSERT_TRUE(hide);
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(hide).center());
        ASSERT_TRUE(TestSupport::waitUntil([&] { return hidden(id) && bannerShown(); }));
        settle();
        // The server's answer to the undo: shown again.
        bot.hidden = false;
        h.transport->nextBot = bot;
    }
};

QString nameOf(QWidget *widget)
{
    return widget ? widget->objectName() + u' ' + QString::fromLatin1(widget->metaObject()->className())
                  : QStringLiteral("nothing");
}

} // namespace

TEST(UndoHideWindow, ctrlZBringsAHiddenTeammateBackWhereverTheFocusIs)
{
    SignedInWindow w;
    auto *composer = w.window.findChild<QPlainTextEdit *>(QStringLiteral("composer-field"));
    ASSERT_TRUE(composer);
    auto *attach = w.window.findChild<QWidget *>(QStringLiteral("composer-attach"));
    ASSERT_TRUE(attach);
    QLineEdit *search = w.shell->sidebar()->searchField();
    ASSERT_TRUE(search);
    const struct {
        const char *where;
        QWidget *focus;
    } places[] = {
        {"the composer", composer},
        {"the sidebar's list", w.list()},
        {"the composer's attach button", attach},
        {"the sidebar's search field", search},
    };
    for (const auto &place : places) {
        SCOPED_TRACE(place.where);
        place.focus->setFocus(Qt::MouseFocusReason);
        ASSERT_TRUE(TestSupport::waitUntil([&] { return place.focus->hasFocus(); }));
        w.hideFromItsMenu(QStringLiteral("b2"));
        QWidget *focused = QApplication::focusWidget();
        ASSERT_TRUE(focused);
        QTest::keyClick(focused, Qt::Key_Z, Qt::ControlModifier);
        EXPECT_TRUE(TestSupport::waitUntil([&] { return !w.hidden(QStringLiteral("b2")); }))
            << "Ctrl+Z did not bring Bot 2 back; the focus was on " << nameOf(focused).toStdString();
        EXPECT_EQ(w.h.transport->calls.last().toStdString(), R"(updateBot b2 {"hidden":false})");
        ASSERT_TRUE(TestSupport::waitUntil([&] { return !w.bannerShown(); }));
    }

    // Typing of its own in the composer: Ctrl+Z undoes the typing first, and keeps the teammate hidden;
    // the next Ctrl+Z, with nothing left to undo in the field, brings the teammate back.
    composer->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return composer->hasFocus(); }));
    QTest::keyClicks(composer, QStringLiteral("Draft"));
    w.hideFromItsMenu(QStringLiteral("b2"));
    ASSERT_EQ(QApplication::focusWidget(), composer);
    QTest::keyClick(composer, Qt::Key_Z, Qt::ControlModifier);
    w.settle();
    EXPECT_EQ(composer->toPlainText(), QString());
    EXPECT_TRUE(w.hidden(QStringLiteral("b2"))) << "the typing's undo brought the teammate back too";
    QTest::keyClick(composer, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return !w.hidden(QStringLiteral("b2")); }));
    EXPECT_EQ(composer->toPlainText(), QString());
}

TEST(UndoHideWindow, theEditMenusUndoBringsAHiddenTeammateBackTooWhenTheFieldHasNothingToUndo)
{
    SignedInWindow w;
    auto *composer = w.window.findChild<QPlainTextEdit *>(QStringLiteral("composer-field"));
    ASSERT_TRUE(composer);
    QMenu *edit = nullptr;
    for (QAction *menu : w.window.menuBar()->actions()) {
        if (menu->menu() && menu->text().remove(u'&') == u"Edit")
            edit = menu->menu();
    }
    ASSERT_TRUE(edit);
    QAction *undo = nullptr;
    for (QAction *action : edit->actions()) {
        if (action->objectName() == u"menu.undo")
            undo = action;
    }
    ASSERT_TRUE(undo);
    const auto openEdit = [&] {
        // As the menu bar does before it shows the menu.
        Q_EMIT edit->aboutToShow();
        return undo->isEnabled();
    };

    composer->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return composer->hasFocus(); }));
    EXPECT_FALSE(openEdit()) << "nothing to undo yet";
    w.hideFromItsMenu(QStringLiteral("b2"));
    ASSERT_TRUE(openEdit()) << "a hide can be undone, but the menu's Undo is disabled";
    undo->trigger();
    EXPECT_TRUE(TestSupport::waitUntil([&] { return !w.hidden(QStringLiteral("b2")); }));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !w.bannerShown(); }));
    EXPECT_FALSE(openEdit()) << "nothing left to undo";

    // Typing of its own comes first, as with the key.
    QTest::keyClicks(composer, QStringLiteral("Draft"));
    w.hideFromItsMenu(QStringLiteral("b2"));
    ASSERT_TRUE(openEdit());
    undo->trigger();
    w.settle();
    EXPECT_EQ(composer->toPlainText(), QString());
    EXPECT_TRUE(w.hidden(QStringLiteral("b2")));
    ASSERT_TRUE(openEdit());
    undo->trigger();
    EXPECT_TRUE(TestSupport::waitUntil([&] { return !w.hidden(QStringLiteral("b2")); }));
}
