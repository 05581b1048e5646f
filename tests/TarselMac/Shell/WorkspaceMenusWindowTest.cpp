// The Edit and Navigate menus of a signed-in window and the same keys in the Settings window, used as a
// person would: menus opened from the menu bar with the mouse, and the Ctrl shortcuts pressed on the window
// (Ctrl+K's command palette searching the account's messages and showing the one chosen).
#include "TarselMac/Conversation/ConversationFixture.h"
#include "TarselMac/Conversation/WindowShots.h"

#include "Platform/Preferences.h"
#include "TarselMac/Settings/SettingsWindow.h"
#include "TarselMac/Shell/CommandPaletteView.h"
#include "TarselMac/Shell/LiveShellView.h"
#include "TarselMac/Shell/NativeWorkspaceCommands.h"
#include "TarselMac/Sidebar/FleetSidebar.h"
#include "TarselMacCore/Search/MessageSearchTransport.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAction>
#include <QClipboard>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

namespace {

using namespace ConversationFixture;
using namespace TarselMac;
using StoreFixtures::bot;
using StoreFixtures::room;
using ZuzodozizOrir::Fleet;

// Each test builds a real window over a fixture session or a settings window, brings it to the
// front with activate, and then drives it only with mouse clicks and key presses. Menu commands
// and shortcuts pass through a NativeWorkspaceCommands joined to a WorkspaceCommandsHub, the same
// hub the shell is given in its environment. The results are read back from the shell's page name,
// the clipboard, the fields or the list of opened ids. Window changes may land late, so a step
// that expects a change waits for it, and a step that expects none settles first and then
// compares.
void activate(QWidget *window)
{
    window->show();
    // A failed ASSERT here returns from this helper only; the calling test records the failure but
    // carries on with its next line.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    window->raise();
    // Window shortcuts fire only in the active window, so the Ctrl keys the tests press would do
    // nothing if this step were skipped.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    Session::settle();
}

// Opens a menu of the bar by clicking its title, as a person does.
QMenu *openMenu(QMenuBar *bar, const QString &name)
{
    // The menu is found by object name, not by its title. A null result means either that no such
    // menu exists or that it never became visible, so callers assert on it before use.
    auto *menu = bar->findChild<QMenu *>(name);
    if (!menu)
        return nullptr;
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(menu->menuAction()).center());
    if (!TestSupport::waitUntil([&] { return menu->isVisible(); }))
        return nullptr;
    return menu;
}

// The menu must already be open, because the click goes to the place where the action is drawn. A
// disabled action would swallow the click without triggering.
void choose(QMenu *menu, QAction *action)
{
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
    Session::settle();
}

// Message search that answers with the hits the test chose, and records what it was asked.
class FixedSearch final : public TarselMacCore::MessageSearchTransport {
public:
    QList<TarselMacCore::MessageSearchHit> hits;
    // Mutable because the overridden search is const, yet each query has to be noted in the order
    // it came.
    mutable QStringList asked;
    QCoro::Task<QList<TarselMacCore::MessageSearchHit>> searchMessages(QString query) const override
    {
        // This function is not a coroutine itself, so the query is recorded at the moment of the
        // call, even if the returned task is awaited later.
        asked.append(query);
        return answer(hits);
    }

private:
    // Static and by value: the coroutine frame holds its own copy of the hits, so it depends
    // neither on this object nor on later changes to the list.
    static QCoro::Task<QList<TarselMacCore::MessageSearchHit>>
    answer(QList<TarselMacCore::MessageSearchHit> hits)
    {
        co_return hits;
    }
};

// Gives the menu as one comparable list, in order and without separators. A disabled item gains a
// suffix, so "Paste" that can't be used reads "Paste (off)" and one comparison checks titles,
// order and state together.
QStringList titles(QMenu *menu)
{
    QStringList list;
    for (QAction *action : menu->actions()) {
        if (!action->isSeparator())
            list.append(action->text() + (action->isEnabled() ? QString() : QStringLiteral(" (off)")));
    }
    return list;
}

} // namespace

// One window is carried through the whole test, and each step starts from the page, focus,
// selection and clipboard the step before it left, so the blocks can't be reordered freely.
TEST(WorkspaceMenusWindow, TheMenusFollowTheSelectionAndActOnTheFocusedField)
{
    Session session;
    session.connect(Fleet{{bot("ada", "t-ada", {{"name", "Ada"}})},
                          {room("r1", "t-r1", {{"name", "Launch room"}, {"memberIds", {"ada"}}})}});

    // Locals are destroyed in reverse order, so the session, the hub and the list declared above
    // the window outlive the shell and commands that point to them.
    WorkspaceCommandsHub hub;
    QStringList opened;
    QMainWindow window;
    LiveShellEnvironment environment;
    environment.live = session.live.get();
    environment.defaults = std::make_shared<Platform::Preferences>();
    environment.commands = &hub;
    auto *shell = new LiveShellView(std::move(environment), false);
    shell->windowState()->setSelectedThreadId(QStringLiteral("t-r1"));
    // The window takes ownership of the shell here, which is why the raw pointer is never deleted.
    window.setCentralWidget(shell);
    NativeWorkspaceCommands commands(&window, window.menuBar(), &hub,
                                     [&](const QString &id) { opened.append(id); });
    window.resize(1100, 760);
    activate(&window);

    // With a room selected the browser preview is off, in the menu and on its key.
    QMenu *navigate = openMenu(window.menuBar(), QStringLiteral("menu.navigate"));
    ASSERT_TRUE(navigate);
    EXPECT_EQ(titles(navigate),
              (QStringList{"Ask Tarsel", "Workspace", "Browser preview (off)", "Routines"}));
    WindowShots::shoot(&window, QStringLiteral("workspace-menus-navigate"));
    // An open popup takes the keyboard, so the menu has to be closed before Ctrl+3 can be tried on
    // the window itself.
    navigate->close();
    Session::settle();
    // There is no change to wait for when a key should do nothing, so the page name is kept and
    // compared after settling.
    const QString before = shell->detailContent()->objectName();
    QTest::keyClick(&window, Qt::Key_3, Qt::ControlModifier);
    Session::settle();
    EXPECT_EQ(shell->detailContent()->objectName(), before);

    // A teammate selected: Ctrl+3 shows its browser preview, Ctrl+1 the assistant, Ctrl+2 the workspace.
    shell->windowState()->setSelectedThreadId(QStringLiteral("t-ada"));
    Session::settle();
    QTest::keyClick(&window, Qt::Key_3, Qt::ControlModifier);
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] { return shell->detailContent()->objectName() == QStringLiteral("native-browser-preview"); }));
    // The toolbar's "Ask Tarsel" over the browser preview: the sidebar marks the assistant alone, the page
    // the window shows.
    const auto marked = [&] {
        QStringList names;
        for (QWidget *row : shell->findChild<FleetSidebar *>()->findChildren<QWidget *>()) {
            // Hidden rows are left out because a row can keep its selected property while it isn't
            // shown. The whole list is compared, so a second marked row fails the check as well.
            if (row->property("selected").toBool() && !row->isHidden())
                names.append(row->accessibleName());
        }
        return names;
    };
    Session::settle();
    EXPECT_EQ(marked(), QStringList{QStringLiteral("Browser")});
    auto *askButton = shell->findChild<QPushButton *>(QStringLiteral("native-ask-tarsel"));
    ASSERT_TRUE(askButton);
    QTest::mouseClick(askButton, Qt::LeftButton);
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        return shell->detailContent()->objectName() == QStringLiteral("nativeAssistantConversation");
    }));
    Session::settle();
    EXPECT_EQ(marked(), QStringList{QStringLiteral("Ask Tarsel")});
    WindowShots::shootLightAndDark(&window, QStringLiteral("ask-tarsel-over-the-browser"));
    // Goes back to the browser preview first, so that Ctrl+1 has a page to leave and its effect
    // can be seen.
    QTest::keyClick(&window, Qt::Key_3, Qt::ControlModifier);
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] { return shell->detailContent()->objectName() == QStringLiteral("native-browser-preview"); }));
    QTest::keyClick(&window, Qt::Key_1, Qt::ControlModifier);
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        return shell->detailContent()->objectName() == QStringLiteral("nativeAssistantConversation");
    }));
    QTest::keyClick(&window, Qt::Key_2, Qt::ControlModifier);
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] { return shell->detailContent()->objectName() == QStringLiteral("live-conversation"); }));

    // Ctrl+K opens the palette; Escape closes it.
    QTest::keyClick(&window, Qt::Key_K, Qt::ControlModifier);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return shell->showsPalette(); }));
    QTest::keyClick(shell->commandPalette(), Qt::Key_Escape);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !shell->showsPalette(); }));

    // Edit → Copy takes the composer's selection; Edit → Paste puts it into the fleet search field.
    // The teammate's composer (a page left before may keep a hidden one of its own).
    QPlainTextEdit *composer = nullptr;
    // The page may still be building, so the search is repeated until a visible field turns up;
    // the pointer stays null until then.
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        for (auto *field :
             shell->detailContent()->findChildren<QPlainTextEdit *>(QStringLiteral("composer-field")))
            if (field->isVisible())
                composer = field;
        return composer != nullptr;
    }));
    // A plain text edit receives its mouse events on the viewport, so that is the widget to click
    // for focus.
    QTest::mouseClick(composer->viewport(), Qt::LeftButton);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return composer->hasFocus(); }));
    QTest::keyClicks(composer, QStringLiteral("Ship the beta"));
    // Emptied so that the text found after Copy can only have come from Copy, and so that Paste is
    // off when the menu's titles are compared below.
    QApplication::clipboard()->clear();
    QMenu *edit = openMenu(window.menuBar(), QStringLiteral("menu.edit"));
    ASSERT_TRUE(edit);
    EXPECT_FALSE(commands.action(QStringLiteral("menu.copy"))->isEnabled()) << "nothing selected yet";
    choose(edit, commands.action(QStringLiteral("menu.selectAll")));
    EXPECT_EQ(composer->textCursor().selectedText(), QStringLiteral("Ship the beta"));
    // Opened again because choosing an item closed the menu. The typed text now gives Undo
    // something to do, and the new selection turns on Cut and Copy.
    edit = openMenu(window.menuBar(), QStringLiteral("menu.edit"));
    ASSERT_TRUE(edit);
    EXPECT_EQ(titles(edit), (QStringList{"Undo", "Redo (off)", "Cut", "Copy", "Paste (off)", "Select All",
                                         "Search Fleet", QString::fromUtf8("Go to or Search\u2026")}));
    WindowShots::shoot(&window, QStringLiteral("workspace-menus-edit"));
    choose(edit, commands.action(QStringLiteral("menu.copy")));
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("Ship the beta"));
    EXPECT_EQ(composer->toPlainText(), QStringLiteral("Ship the beta")) << "Copy leaves the text";

    // Ctrl+F (Search Fleet) puts the focus in the sidebar's search field, where Paste lands.
    QTest::keyClick(&window, Qt::Key_F, Qt::ControlModifier);
    QLineEdit *search = shell->findChild<FleetSidebar *>()->searchField();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return search->hasFocus(); }));
    edit = openMenu(window.menuBar(), QStringLiteral("menu.edit"));
    ASSERT_TRUE(edit);
    choose(edit, commands.action(QStringLiteral("menu.paste")));
    EXPECT_EQ(search->text(), QStringLiteral("Ship the beta"));
    EXPECT_EQ(composer->toPlainText(), QStringLiteral("Ship the beta")) << "only the focused field changes";

    // A screen reader reads every item of both menus by its title.
    for (QMenu *menu : {window.menuBar()->findChild<QMenu *>(QStringLiteral("menu.edit")), navigate}) {
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(menu);
        ASSERT_TRUE(accessible);
        QStringList names;
        // The accessible children include the separators, which titles() leaves out, so they are
        // skipped here too; otherwise the two counts could not match.
        for (int i = 0; i < accessible->childCount(); ++i) {
            if (accessible->child(i)->role() != QAccessible::Separator)
                names.append(accessible->child(i)->text(QAccessible::Name));
        }
        EXPECT_EQ(names.size(), titles(menu).size());
        EXPECT_FALSE(names.contains(QString()));
    }
}

TEST(WorkspaceMenusWindow, InFrontOfTheSettingsWindowOnlyRoutinesActs)
{
    WorkspaceCommandsHub hub;
    QStringList opened;
    SettingsWindow settings;
    NativeWorkspaceCommands *commands =
        NativeWorkspaceCommands::addKeys(&settings, &hub, [&](const QString &id) { opened.append(id); });
    activate(&settings);
    EXPECT_FALSE(settings.findChild<QMenuBar *>()) << "a secondary window carries no menu bar";
    WindowShots::shoot(&settings, QStringLiteral("workspace-keys-settings"));
    for (const char *name :
         {"menu.askTarsel", "menu.workspace", "menu.browserPreview", "menu.searchFleet", "menu.goTo"}) {
        // Checked for existence first, since the next line dereferences the action and a missing
        // one would crash instead of failing by name.
        ASSERT_TRUE(commands->action(QString::fromLatin1(name))) << name;
        EXPECT_FALSE(commands->action(QString::fromLatin1(name))->isEnabled()) << name;
    }
    // Ctrl+K must open nothing. The Ctrl+4 that follows on the same window shows that keys do
    // arrive, so the empty list isn't just a lost key press.
    QTest::keyClick(&settings, Qt::Key_K, Qt::ControlModifier);
    Session::settle();
    EXPECT_TRUE(opened.isEmpty());
    QTest::keyClick(&settings, Qt::Key_4, Qt::ControlModifier);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !opened.isEmpty(); }));
    EXPECT_EQ(opened, (QStringList{"routines"}));
}

// The two hits differ in message id and snippet but share a thread, so only the message id in the
// reveal request tells which row was chosen.
TEST(WorkspaceMenusWindow, CtrlKOpensThePaletteThatFindsAMessageAndRevealsIt)
{
    Session session;
    session.connect(Fleet{{bot("b1", "t1", {{"name", "Ada"}}), bot("b2", "t2", {{"name", "Milo"}})},
                          {room("g1", "tg", {{"name", "Launch"}, {"memberIds", {"b1", "b2"}}})}});
    auto search = std::make_shared<FixedSearch>();
    for (int i = 1; i <= 2; ++i) {
        TarselMacCore::MessageSearchHit hit;
        hit.threadId = QStringLiteral("tg");
        hit.messageId = QStringLiteral("m%1").arg(i);
        hit.role = QStringLiteral("bot");
        hit.kind = QStringLiteral("text");
        hit.snippet = i == 1 ? QStringLiteral("The zeppelin plan is ready for review.")
                             : QStringLiteral("A second zeppelin, moored in the hangar.");
        // Offsets count from zero into the snippet: "The " puts the word at 4, "A second " puts it
        // at 9, and "zeppelin" is 8 letters long.
        hit.matchStart = i == 1 ? 4 : 9;
        hit.matchLength = 8;
        hit.name = QStringLiteral("Launch");
        hit.groupId = QStringLiteral("g1");
        hit.from = QStringLiteral("Milo");
        search->hits.append(hit);
    }
    WorkspaceCommandsHub hub;
    QMainWindow window;
    LiveShellEnvironment environment;
    environment.live = session.live.get();
    environment.defaults = std::make_shared<Platform::Preferences>();
    environment.commands = &hub;
    // The lambda holds a shared pointer to the same object the test keeps, so the queries asked by
    // the palette can be read from search->asked.
    environment.messageSearch = [search] { return search; };
    auto *shell = new LiveShellView(std::move(environment), false);
    window.setCentralWidget(shell);
    NativeWorkspaceCommands commands(&window, window.menuBar(), &hub, [](const QString &) {});
    window.resize(1000, 700);
    activate(&window);

    QTest::keyClick(&window, Qt::Key_K, Qt::ControlModifier);
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] { return shell->commandPalette() && shell->commandPalette()->isVisible(); }));
    CommandPaletteView *palette = shell->commandPalette();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return palette->searchField()->hasFocus(); }));
    EXPECT_EQ(palette->rows().size(), 9); // two teammates, the room, six actions
    QTest::keyClicks(palette->searchField(), QStringLiteral("zeppelin"));
    // The nine starting rows shrink to the two message hits, since no teammate, room or action
    // stays listed for this word.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return palette->rows().size() == 2; }));
    EXPECT_EQ(search->asked, QStringList{"zeppelin"}); // one request after the typing settled
    WindowShots::shootLightAndDark(palette, QStringLiteral("palette-hits"));
    // One step down moves from the first hit to the second, so Return must reveal m2; an ignored
    // Down key would give m1.
    QTest::keyClick(palette->searchField(), Qt::Key_Down);
    QTest::keyClick(palette->searchField(), Qt::Key_Return);
    // Choosing a row closes the palette and the shell then returns null for it, so the local
    // palette pointer must not be used past this point.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !shell->commandPalette(); }));
    ASSERT_TRUE(shell->windowState()->revealRequest());
    EXPECT_EQ(shell->windowState()->revealRequest()->threadId, QStringLiteral("tg"));
    EXPECT_EQ(shell->windowState()->revealRequest()->messageId, QStringLiteral("m2"));
}
