// More agents after the first, in the whole application on its own local server: the first from the
// workspace's welcome, then one each from the File menu, the command palette and the sidebar's "New agent"
// row (pressed through the accessibility interface), and a room of two made once "New room" appears.
#include "TarselMac/App/WholeApplication.h"
#include "TarselMac/Conversation/WindowShots.h"
#include "TarselMac/Rooms/NewAgentSheet.h"
#include "TarselMac/Rooms/RoomDraftForm.h"
#include "TarselMac/Rooms/RoomSheet.h"
#include "TarselMac/Rooms/RoomSheetFooter.h"
#include "TarselMac/Shell/CommandPaletteView.h"
#include "TarselMac/Shell/LiveShellView.h"
#include "TarselMac/Sidebar/FleetSidebar.h"
#include "TarselMacCore/Conversation/FirstAgentModel.h"
#include "TarselMacCore/EndToEnd/ScriptedProvider.h"
#include "TarselMacCore/Shell/LiveWindows.h"
#include "support/TestHttpServer.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QMenu>
#include <QMenuBar>

using namespace WholeApplication;
using TarselMacCore::LiveSessionModel;

namespace {

template <typename T> T *shownDialog()
{
    T *found = nullptr;
    TestSupport::waitUntil(
        [&] {
            for (QWidget *top : QApplication::topLevelWidgets()) {
                if (auto *dialog = qobject_cast<T *>(top); dialog && dialog->isVisible())
                    found = dialog;
            }
            return found != nullptr;
        },
        std::chrono::seconds(10));
    if (found)
        EXPECT_TRUE(QTest::qWaitForWindowExposed(found));
    return found;
}

std::optional<ZuzodozizOrir::Bot> botNamed(LiveSessionModel *live, const QString &name)
{
    for (const ZuzodozizOrir::Bot &bot : live->fleet().bots) {
        if (bot.name == name)
            return bot;
    }
    return std::nullopt;
}

// Names the agent in the open sheet and creates it with Return; the sheet closes and the new agent's
// conversation is the window's.
void createInSheet(TarselMac::NewAgentSheet *sheet, LiveSessionModel *live,
                   TarselMacCore::LiveWindows *windows, const QString &name)
{
    ASSERT_TRUE(sheet);
    QPointer<TarselMac::NewAgentSheet> alive = sheet;
    const qsizetype before = live->fleet().bots.size();
    sheet->nameField()->setFocus();
    QTest::keyClicks(sheet->nameField(), name);
    QTest::keyClick(sheet->nameField(), Qt::Key_Return);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return live->fleet().bots.size() == before + 1; },
                                       std::chrono::seconds(15)));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !alive || !alive->isVisible(); }));
    const std::optional<ZuzodozizOrir::Bot> made = botNamed(live, name);
    ASSERT_TRUE(made) << name.toStdString();
    EXPECT_EQ(windows->frontSelection(), made->threadId);
}

} // namespace

TEST(NewAgentEndToEndWindow, moreAgentsFromTheMenuThePaletteAndTheSidebarThenARoom)
{
    if (!runsHere(u"NewAgentEndToEndWindow.moreAgentsFromTheMenuThePaletteAndTheSidebarThenARoom"_qs, 230000))
        return;

    TestSupport::TestHttpServer provider;
    ASSERT_TRUE(provider.listen());
    provider.setHandler(EndToEnd::FirstConversationProvider());
    QHash<QString, QString> environment;
    for (const auto &[name, value] : EndToEnd::LocalServerProcess::scriptedProvider(provider.origin()))
        environment.insert(name, value);
    Running running(environment);
    ASSERT_TRUE(running.window);
    ASSERT_TRUE(running.signUp(u"agents@example.test"_qs));
    ASSERT_TRUE(running.openWorkspace());
    QMainWindow *window = running.window;
    LiveSessionModel *live = running.app->live();
    TarselMacCore::LiveWindows *windows = running.app->liveWindows();
    auto *shell = window->findChild<TarselMac::LiveShellView *>();
    ASSERT_TRUE(shell);

    // The first agent from the welcome of an empty workspace.
    QLineEdit *firstName = nullptr;
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        firstName = newest<QLineEdit>(window, u"first-agent-name"_qs);
        return firstName && firstName->isVisible();
    }));
    QTest::keyClicks(firstName, u"Ada"_qs);
    QTest::keyClick(firstName, Qt::Key_Return);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return botNamed(live, u"Ada"_qs).has_value(); },
                                       std::chrono::seconds(15)));

    // A second from File → New Agent…, which the File menu lists before its window items.
    auto *file = window->menuBar()->findChild<QMenu *>(u"menu.file"_qs);
    ASSERT_TRUE(file);
    QAction *menuItem = file->findChild<QAction *>(u"menu.newAgent"_qs);
    ASSERT_TRUE(menuItem);
    EXPECT_EQ(file->actions().first(), menuItem);
    EXPECT_EQ(menuItem->text(), u"New Agent\u2026"_qs);
    EXPECT_EQ(menuItem->shortcut(), QKeySequence(u"Ctrl+Shift+N"_qs));
    Q_EMIT file->aboutToShow();
    EXPECT_TRUE(menuItem->isEnabled());
    menuItem->trigger();
    auto *sheet = shownDialog<TarselMac::NewAgentSheet>();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->footer()->primaryButton()->text(), u"Create agent"_qs);
    EXPECT_TRUE(sheet->footer()->cancelButton()->isVisible());
    WindowShots::shootLightAndDark(sheet, u"new-agent-sheet"_qs);
    // The menu again while the sheet is open raises the same sheet.
    menuItem->trigger();
    EXPECT_EQ(shownDialog<TarselMac::NewAgentSheet>(), sheet);
    createInSheet(sheet, live, windows, u"Bo"_qs);
    if (HasFatalFailure())
        return;

    // Two agents: "New room" is there and can be used.
    auto *sidebar = window->findChild<TarselMac::FleetSidebar *>();
    ASSERT_TRUE(sidebar);
    QPushButton *newRoom = nullptr;
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        return (newRoom = sidebar->list()->findChild<QPushButton *>(u"native-new-room"_qs)) &&
               newRoom->isVisible() && newRoom->isEnabled();
    }));

    // A third from the palette's "New agent".
    shell->setShowsPalette(true);
    TarselMac::CommandPaletteView *palette = shell->commandPalette();
    ASSERT_TRUE(palette);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return palette->searchField()->hasFocus(); }));
    QTest::keyClicks(palette->searchField(), u"new agent"_qs);
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        const int at = palette->selection();
        if (at < 0 || at >= palette->rows().size())
            return false;
        const auto *item = std::get_if<TarselMacCore::PaletteItem>(&palette->rows()[at]);
        return item && item->kind == TarselMacCore::PaletteItem::Kind(TarselMacCore::PaletteAction::newAgent);
    }));
    QTest::keyClick(palette->searchField(), Qt::Key_Return);
    createInSheet(shownDialog<TarselMac::NewAgentSheet>(), live, windows, u"Cy"_qs);
    if (HasFatalFailure())
        return;

    // A fourth from the sidebar's row, pressed as a screen reader presses it, with no name: the server
    // names it.
    QPushButton *newAgent = nullptr;
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        return (newAgent = sidebar->list()->findChild<QPushButton *>(u"native-new-agent"_qs)) &&
               newAgent->isVisible();
    }));
    EXPECT_EQ(newAgent->accessibleName(), u"New agent"_qs);
    WindowShots::shootLightAndDark(window, u"sidebar-new-agent"_qs);
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(newAgent);
    ASSERT_TRUE(accessible && accessible->actionInterface());
    accessible->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    auto *unnamed = shownDialog<TarselMac::NewAgentSheet>();
    ASSERT_TRUE(unnamed);
    QPointer<TarselMac::NewAgentSheet> unnamedAlive = unnamed;
    QTest::mouseClick(unnamed->footer()->primaryButton(), Qt::LeftButton);
    ASSERT_TRUE(
        TestSupport::waitUntil([&] { return live->fleet().bots.size() == 4; }, std::chrono::seconds(15)));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !unnamedAlive || !unnamedAlive->isVisible(); }));

    // A room of Ada and Bo.
    QTest::mouseClick(newRoom, Qt::LeftButton);
    auto *room = shownDialog<TarselMac::NewRoomSheet>();
    ASSERT_TRUE(room);
    QTest::keyClicks(room->form()->nameField(), u"Pair"_qs);
    QTest::mouseClick(room->form()->memberBox(botNamed(live, u"Ada"_qs)->id), Qt::LeftButton);
    QTest::mouseClick(room->form()->memberBox(botNamed(live, u"Bo"_qs)->id), Qt::LeftButton);
    QTest::mouseClick(room->footer()->primaryButton(), Qt::LeftButton);
    ASSERT_TRUE(
        TestSupport::waitUntil([&] { return live->fleet().groups.size() == 1; }, std::chrono::seconds(10)));
    const ZuzodozizOrir::Room made = live->fleet().groups.first();
    EXPECT_EQ(made.name, u"Pair"_qs);
    EXPECT_EQ(made.memberIds.size(), 2);
    EXPECT_EQ(windows->frontSelection(), made.threadId);
    shoot(window, u"e2e-agents-and-room"_qs);
}
