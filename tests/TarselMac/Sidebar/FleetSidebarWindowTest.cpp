// The fleet sidebar in a real window over a fleet filled directly, used as a person uses it:
// typing a search that finds a hidden teammate, opening a row's menu with the right button to pin and hide,
// Ctrl+Z for undo, opening the Hidden section, choosing a row; and what a screen reader sees of the rows.
#include "../PaintCount.h"
#include "TarselMac/Accessibility/AccessibleControls.h"
#include "TarselMac/Conversation/WindowShots.h"
#include "TarselMac/Sidebar/FleetSidebar.h"
#include "TarselMac/Sidebar/SidebarViewFakes.h"
#include "TarselMacCore/LiveSession/FleetListModel.h"
#include "TarselMacCore/Shell/LiveWindowState.h"
#include "TarselMacCore/Sidebar/FleetSidebarRows.h"
#include "support/TaskRunner.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMainWindow>
#include <QMenu>
#include <QPushButton>
#include <QTest>

using namespace SidebarViewFakes;
using TarselMac::FleetSidebar;
using TarselMacCore::FleetRowKind;
namespace FleetSidebarRole = TarselMacCore::FleetSidebarRole;

namespace {

struct SidebarWindow {
    Session session{
        ZuzodozizOrir::Fleet{{bot("b10", "Bot 10", {{"unread", true}}), bot("b2", "Bot 2", {{"busy", true}}),
                              bot("b3", "Cid", {{"hidden", true}, {"title", "Scout"}, {"color", "green"}}),
                              bot("b4", "Wren", {{"title", "Writer"}, {"color", "orange"}})},
                             {room("r1", "Room")}}};
    Window around{session};
    Timers timers;
    QMainWindow window;
    FleetSidebar *sidebar = nullptr;

    SidebarWindow()
    {
        sidebar = new FleetSidebar(session.links(), around.shell.get(), timers.collaborators(), false, {});
        window.setCentralWidget(sidebar);
        window.resize(280, 640);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        window.activateWindow();
        QTest::qWaitForWindowActive(&window);
        settle();
    }
    static void settle()
    {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }
    QListView *list() const { return sidebar->list(); }
    QModelIndex row(FleetRowKind kind, const QString &id = {}) const
    {
        const int at = id.isEmpty() ? -1 : sidebar->rows()->rowOf(kind, id);
        if (!id.isEmpty())
            return at < 0 ? QModelIndex() : sidebar->rows()->index(at, 0);
        for (int r = 0; r < sidebar->rows()->rowCount(); ++r) {
            if (FleetRowKind(sidebar->rows()->index(r, 0).data(FleetSidebarRole::Kind).toInt()) == kind)
                return sidebar->rows()->index(r, 0);
        }
        return {};
    }
    QStringList teammates() const
    {
        QStringList names;
        for (int r = 0; r < sidebar->rows()->rowCount(); ++r) {
            const QModelIndex at = sidebar->rows()->index(r, 0);
            if (FleetRowKind(at.data(FleetSidebarRole::Kind).toInt()) == FleetRowKind::teammate)
                names.append(at.data().toString());
        }
        return names;
    }
    void click(const QModelIndex &index, Qt::MouseButton button = Qt::LeftButton)
    {
        list()->scrollTo(index);
        QTest::mouseClick(list()->viewport(), button, {}, list()->visualRect(index).center());
        settle();
    }
    // Right-clicks the row and chooses the menu item, as a person does.
    void choose(const QModelIndex &index, const char *item)
    {
        list()->scrollTo(index);
        const QPoint at = list()->visualRect(index).center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, list()->viewport()->mapToGlobal(at));
        QApplication::sendEvent(list()->viewport(), &event);
        QMenu *menu = nullptr;
        ASSERT_TRUE(TestSupport::waitUntil(
            [&] { return (menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())); }));
        QAction *chosen = nullptr;
        for (QAction *action : menu->actions()) {
            if (action->objectName() == QLatin1String(item))
                chosen = action;
        }
        ASSERT_TRUE(chosen) << item;
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(chosen).center());
        settle();
    }
    QString banner() const { return window.findChild<QLabel *>(QStringLiteral("sidebar.undoLabel"))->text(); }
    bool bannerShown() const
    {
        return window.findChild<QWidget *>(QStringLiteral("sidebar.undoBanner"))->isVisibleTo(&window);
    }
};

} // namespace

TEST(FleetSidebarWindow, searchPinHideAndUndoAsAPersonWould)
{
    SidebarWindow w;
    EXPECT_EQ(w.teammates(), (QStringList{"Bot 2", "Bot 10", "Wren"}));
    const QImage first = WindowShots::shoot(&w.window, QStringLiteral("sidebar-1-fleet"));
    EXPECT_GT(WindowShots::distinctColours(first), 30);

    // Typing a search finds the hidden teammate by its title; the Hidden section goes while searching.
    QTest::mouseClick(w.sidebar->searchField(), Qt::LeftButton);
    QTest::keyClicks(w.sidebar->searchField(), QStringLiteral("scou"));
    w.settle();
    EXPECT_EQ(w.teammates(), (QStringList{"Cid"}));
    EXPECT_FALSE(w.row(FleetRowKind::hiddenHeader).isValid());
    WindowShots::shoot(&w.window, QStringLiteral("sidebar-2-search"));
    w.sidebar->searchField()->clear();
    w.settle();

    // Pin Bot 10 from its menu: it moves to the top with a pin, and the banner offers Undo.
    w.choose(w.row(FleetRowKind::teammate, QStringLiteral("b10")), "rowMenu.pin");
    ASSERT_TRUE(TestSupport::waitUntil([&] { return w.bannerShown(); }));
    w.settle();
    EXPECT_EQ(w.session.placements, (QList<Placement>{{"b10", true, std::nullopt}}));
    EXPECT_EQ(w.banner(), QStringLiteral("Bot 10 pinned"));
    EXPECT_EQ(w.teammates(), (QStringList{"Bot 10", "Bot 2", "Wren"}));
    const QModelIndex pinnedRow = w.row(FleetRowKind::teammate, QStringLiteral("b10"));
    EXPECT_LT(w.list()->visualRect(pinnedRow).top(),
              w.list()->visualRect(w.row(FleetRowKind::teammate, QStringLiteral("b2"))).top());
    WindowShots::shoot(&w.window, QStringLiteral("sidebar-3-pinned"));

    // Ctrl+Z, away from the search field, puts it back and takes the banner away.
    w.list()->setFocus();
    QTest::keyClick(&w.window, Qt::Key_Z, Qt::ControlModifier);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !w.bannerShown(); }));
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        return w.teammates() == QStringList({"Bot 2", "Bot 10", "Wren"});
    }));
    // Undo asks for the placement Bot 10 had before.
    EXPECT_EQ(w.session.placements.last(), (Placement{"b10", false, false}));

    // Hide Wren: it leaves the list and the Hidden section counts it; opening the section shows it.
    w.choose(w.row(FleetRowKind::teammate, QStringLiteral("b4")), "rowMenu.hide");
    ASSERT_TRUE(TestSupport::waitUntil([&] { return w.banner() == QStringLiteral("Wren hidden"); }));
    w.settle();
    EXPECT_EQ(w.session.placements.last(), (Placement{"b4", std::nullopt, true}));
    EXPECT_EQ(w.teammates(), (QStringList{"Bot 2", "Bot 10"}));
    ASSERT_TRUE(w.row(FleetRowKind::hiddenHeader).isValid());
    EXPECT_EQ(w.row(FleetRowKind::hiddenHeader).data().toString(), QStringLiteral("Hidden (2)"));
    w.click(w.row(FleetRowKind::hiddenHeader));
    EXPECT_TRUE(w.row(FleetRowKind::hiddenTeammate, QStringLiteral("b4")).isValid());
    WindowShots::shoot(&w.window, QStringLiteral("sidebar-4-hidden-open"));

    // Undo with the banner's button.
    QTest::mouseClick(w.window.findChild<QPushButton *>(QStringLiteral("sidebar.undo")), Qt::LeftButton);
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        return w.teammates() == QStringList({"Bot 2", "Bot 10", "Wren"});
    }));
    EXPECT_FALSE(w.bannerShown());
    EXPECT_EQ(w.session.placements.last(), (Placement{"b4", false, false}));

    // Choosing a row opens its conversation and highlights it.
    w.click(w.row(FleetRowKind::teammate, QStringLiteral("b2")));
    EXPECT_EQ(w.around.state->selectedThreadId(), QStringLiteral("t-b2"));
    WindowShots::shoot(&w.window, QStringLiteral("sidebar-5-chosen"));
}

// Every streamed patch tells the sidebar that the session changed. One that leaves the connection as it
// was does not draw the account bar's dot again (nor the glass behind it); a degraded connection does.
TEST(FleetSidebarWindow, aChangeThatLeavesTheConnectionAsItWasDoesNotDrawTheAccountBarAgain)
{
    SidebarWindow w;
    QWidget *dot = w.window.findChild<QWidget *>(QStringLiteral("sidebar.connectionDot"));
    ASSERT_TRUE(dot);
    PaintCount paints(dot);
    for (int i = 0; i < 3; ++i) {
        w.session.announce(TarselMacCore::SidebarLinks::TranscriptsChanged |
                           TarselMacCore::SidebarLinks::FleetChanged);
        w.settle();
    }
    EXPECT_EQ(paints.count, 0);
    w.session.state = {TarselMacCore::ConnectionState::Kind::degraded, QStringLiteral("slow")};
    w.session.announce(TarselMacCore::SidebarLinks::StateChanged);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return paints.count > 0; })) << "the new colour is drawn";
}

TEST(FleetSidebarWindow, aScreenReaderFindsEachRowByItsNameAndRole)
{
    SidebarWindow w;
    QAccessibleInterface *list = QAccessible::queryAccessibleInterface(w.list());
    ASSERT_TRUE(list);
    EXPECT_EQ(list->text(QAccessible::Name), QStringLiteral("Fleet"));
    QStringList items;
    QString botTenDescription;
    for (int i = 0; i < list->childCount(); ++i) {
        QAccessibleInterface *child = list->child(i);
        if (!child || child->role() != QAccessible::ListItem)
            continue;
        items.append(child->text(QAccessible::Name));
        if (child->text(QAccessible::Name) == QStringLiteral("Bot 10"))
            botTenDescription = child->text(QAccessible::Description);
    }
    EXPECT_EQ(items, (QStringList{"Fleet", "Bot 2", "Bot 10", "Wren", "Hidden (1)", "Rooms", "Room",
                                  "New room", "New agent"}));
    EXPECT_EQ(botTenDescription, QStringLiteral("New activity"));
    // The controls around the list keep their names.
    for (const char *name : {"fleetSearch", "sidebar.accountMenu"}) {
        auto *control = w.window.findChild<QWidget *>(QLatin1String(name));
        ASSERT_TRUE(control) << name;
        EXPECT_FALSE(QAccessible::queryAccessibleInterface(control)->text(QAccessible::Name).isEmpty())
            << name;
    }
}

namespace {

QAccessibleInterface *item(QListView *list, const QString &name)
{
    QAccessibleInterface *tree = QAccessible::queryAccessibleInterface(list);
    for (int i = 0; tree && i < tree->childCount(); ++i) {
        QAccessibleInterface *child = tree->child(i);
        if (child && child->role() == QAccessible::ListItem && child->text(QAccessible::Name) == name)
            return child;
    }
    return nullptr;
}

} // namespace

// A screen reader's press on a row does what a click does, the chosen conversation is the selected row,
// and only the row the keyboard is on is focused, while the list has the focus.
TEST(FleetSidebarWindow, aScreenReaderOpensRowsByTheirPressAndHearsWhichIsChosen)
{
    SidebarWindow w;
    QAccessibleInterface *wren = item(w.list(), QStringLiteral("Wren"));
    QAccessibleInterface *rooms = item(w.list(), QStringLiteral("Rooms"));
    ASSERT_TRUE(wren && rooms);
    ASSERT_TRUE(wren->actionInterface());
    EXPECT_TRUE(wren->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
    EXPECT_FALSE(wren->actionInterface()->actionNames().contains(QAccessibleActionInterface::toggleAction()))
        << "a toggle that does nothing";
    EXPECT_TRUE(!rooms->actionInterface() ||
                !rooms->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()))
        << "a section's heading opens nothing";
    EXPECT_FALSE(wren->state().selected);

    wren->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    w.settle();
    EXPECT_EQ(w.around.state->selectedThreadId(), QStringLiteral("t-b4"));
    EXPECT_TRUE(item(w.list(), QStringLiteral("Wren"))->state().selected);
    EXPECT_FALSE(item(w.list(), QStringLiteral("Bot 2"))->state().selected);

    // "New agent": its press presses the row's button.
    auto *newAgent = w.window.findChild<QPushButton *>(QStringLiteral("native-new-agent"));
    ASSERT_TRUE(newAgent);
    int pressed = 0;
    QObject::connect(newAgent, &QPushButton::clicked, [&] { ++pressed; });
    QAccessibleInterface *newAgentRow = item(w.list(), QStringLiteral("New agent"));
    ASSERT_TRUE(newAgentRow && newAgentRow->actionInterface());
    newAgentRow->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(pressed, 1);

    // Focus: the keyboard's row is focused only while the list has the focus.
    w.list()->setFocus();
    w.list()->setCurrentIndex(w.row(FleetRowKind::teammate, QStringLiteral("b2")));
    w.settle();
    EXPECT_TRUE(item(w.list(), QStringLiteral("Bot 2"))->state().focused);
    EXPECT_FALSE(item(w.list(), QStringLiteral("Wren"))->state().focused);
    w.sidebar->searchField()->setFocus();
    w.settle();
    EXPECT_FALSE(item(w.list(), QStringLiteral("Bot 2"))->state().focused) << "a stale focus on a row";
}

// By keyboard alone: arrows move in the list, Return opens a teammate and presses "New agent", the menu
// key opens a row's menu, and Ctrl+Z undoes a hide chosen there.
TEST(FleetSidebarWindow, theKeyboardAloneOpensHidesAndUndoes)
{
    TarselMac::AccessibleControls::install();
    QAccessible::setActive(true);
    SidebarWindow w;
    QListView *list = w.list();
    list->setFocus();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return list->hasFocus(); }));
    const auto moveTo = [&](const QModelIndex &target) {
        QTest::keyClick(list, Qt::Key_Home);
        for (int i = 0; i < 20 && list->currentIndex() != target; ++i)
            QTest::keyClick(list, Qt::Key_Down);
        return list->currentIndex() == target;
    };

    ASSERT_TRUE(moveTo(w.row(FleetRowKind::teammate, QStringLiteral("b4"))));
    QTest::keyClick(list, Qt::Key_Return);
    w.settle();
    EXPECT_EQ(w.around.state->selectedThreadId(), QStringLiteral("t-b4"));
    // The list shows where the keyboard is: the focused row is drawn differently from the others.
    const QImage withFocus = WindowShots::shoot(&w.window, QStringLiteral("sidebar-6-keyboard"));
    const QRect wrenRect = list->visualRect(list->currentIndex());
    const QPoint corner =
        list->viewport()->mapTo(&w.window, wrenRect.topLeft() + QPoint(8, wrenRect.height() / 2));
    w.sidebar->searchField()->setFocus();
    w.settle();
    const QImage withoutFocus = WindowShots::shoot(&w.window, QStringLiteral("sidebar-6-keyboard-away"));
    const double ratio = withFocus.devicePixelRatio();
    bool differs = false;
    for (int dx = -3; dx <= 3 && !differs; ++dx)
        differs = withFocus.pixel((corner + QPoint(dx, 0)) * ratio) !=
                  withoutFocus.pixel((corner + QPoint(dx, 0)) * ratio);
    EXPECT_TRUE(differs) << "the focused row looks like any other";
    list->setFocus();
    w.settle();

    auto *newAgent = w.window.findChild<QPushButton *>(QStringLiteral("native-new-agent"));
    ASSERT_TRUE(newAgent);
    int pressed = 0;
    QObject::connect(newAgent, &QPushButton::clicked, [&] { ++pressed; });
    ASSERT_TRUE(moveTo(w.row(FleetRowKind::newAgent)));
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_EQ(pressed, 1) << "Return on \"New agent\" does nothing";

    // Hide Wren from its menu, by keys only.
    ASSERT_TRUE(moveTo(w.row(FleetRowKind::teammate, QStringLiteral("b4"))));
    // The menu key, as the desktop delivers it: a context menu asked for from the keyboard.
    QContextMenuEvent menuKey(QContextMenuEvent::Keyboard, QPoint(-1, -1), list->mapToGlobal(QPoint(0, 0)));
    QApplication::sendEvent(list, &menuKey);
    QMenu *menu = nullptr;
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] { return (menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())); }));
    for (int i = 0;
         i < 12 && !(menu->activeAction() && menu->activeAction()->objectName() == u"rowMenu.hide"); ++i)
        QTest::keyClick(menu, Qt::Key_Down);
    ASSERT_TRUE(menu->activeAction() && menu->activeAction()->objectName() == u"rowMenu.hide");
    // The open menu is in the tree a screen reader walks, from the application down.
    QAccessibleInterface *app = QAccessible::queryAccessibleInterface(qApp);
    ASSERT_TRUE(app);
    bool menuInTree = false;
    for (int i = 0; i < app->childCount() && !menuInTree; ++i) {
        QAccessibleInterface *top = app->child(i);
        for (int j = 0; top && top->role() == QAccessible::PopupMenu && j < top->childCount(); ++j)
            menuInTree = menuInTree || (top->child(j)->role() == QAccessible::MenuItem &&
                                        top->child(j)->text(QAccessible::Name) == u"Hide from sidebar");
        if (top)
            EXPECT_EQ(app->indexOfChild(top), i);
    }
    EXPECT_TRUE(menuInTree) << "the row's menu is missing from the application's tree";
    QTest::keyClick(menu, Qt::Key_Return);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return w.banner() == QStringLiteral("Wren hidden"); }));
    EXPECT_EQ(w.teammates(), (QStringList{"Bot 2", "Bot 10"}));
    QWidget *focused = QApplication::focusWidget();
    ASSERT_TRUE(focused);
    QTest::keyClick(focused, Qt::Key_Z, Qt::ControlModifier);
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        return w.teammates() == QStringList({"Bot 2", "Bot 10", "Wren"});
    })) << "Ctrl+Z did not undo the hide; the focus was on "
        << focused->objectName().toStdString();
}
