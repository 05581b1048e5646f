// The signed-in shell of the whole application on its own server: after signing up the window opens on
// Ask Tarsel, the workspace greets the new account with the first-agent welcome, the sidebar lists the
// account's teammates, and a pin chosen from a row's context menu reaches the server and comes back through
// the event stream (a second session sees it too).
#include "TarselMac/App/WholeApplication.h"
#include "TarselMac/Shell/LiveShellView.h"
#include "TarselMac/Sidebar/FleetSidebar.h"
#include "TarselMacCore/LiveSession/FleetListModel.h"
#include "TarselMacCore/Roster/InMemoryRosterConsentStorage.h"
#include "TarselMacCore/Session/SessionRoot.h"
#include "TarselMacCore/Sidebar/FleetSidebarRows.h"
#include "support/WindowStill.h"

#include <QContextMenuEvent>
#include <QLabel>
#include <QListView>
#include <QMenu>

using namespace WholeApplication;
using TarselMacCore::LiveSessionModel;

namespace {

using TarselMacCore::FleetRowKind;

// Where the sidebar draws the teammate's row (an empty rectangle while it is not listed).
QRect rowRect(TarselMac::FleetSidebar *sidebar, const QString &botId)
{
    const int row = sidebar->rows()->rowOf(FleetRowKind::teammate, botId);
    return row < 0 ? QRect() : sidebar->list()->visualRect(sidebar->rows()->index(row, 0));
}

bool rowPinned(TarselMac::FleetSidebar *sidebar, const QString &botId)
{
    const int row = sidebar->rows()->rowOf(FleetRowKind::teammate, botId);
    return row >= 0 &&
           sidebar->rows()->index(row, 0).data(TarselMacCore::FleetListModel::PinnedRole).toBool();
}

const ZuzodozizOrir::Bot *findBot(const LiveSessionModel &session, const QString &id)
{
    for (const auto &bot : session.fleet().bots) {
        if (bot.id == id)
            return &bot;
    }
    return nullptr;
}

} // namespace

TEST(LiveShellWindow, listsTheTeammatesAndAPinComesBackThroughTheStream)
{
    if (!runsHere(QStringLiteral("LiveShellWindow.listsTheTeammatesAndAPinComesBackThroughTheStream")))
        return;

    Running running;
    ASSERT_TRUE(running.window);
    ASSERT_TRUE(running.signUp(QStringLiteral("shell@example.test")));
    LiveSessionModel *live = running.app->live();
    auto *shell = running.window->findChild<TarselMac::LiveShellView *>();
    ASSERT_TRUE(shell);
    // A new account opens on Ask Tarsel, which first sends it to Settings for a recovery key; the workspace
    // greets it with the first-agent welcome, not an empty pane.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return running.named(QStringLiteral("Open Settings")); },
                                       std::chrono::seconds(20)));
    EXPECT_EQ(shell->detailContent()->objectName(), QStringLiteral("nativeAssistantConversation"));
    EXPECT_TRUE(TestSupport::waitUntilStill());
    shoot(running.window, QStringLiteral("new-account-ask"));
    ASSERT_TRUE(running.openWorkspace());
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        QWidget *name = running.window->findChild<QWidget *>(QStringLiteral("first-agent-name"));
        return name && name->isVisible();
    }));
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] { return running.window->findChild<QWidget *>(QStringLiteral("native-first-agent-sidebar")); }));
    EXPECT_TRUE(TestSupport::waitUntilStill());
    shoot(running.window, QStringLiteral("new-account"));

    // Two teammates made on the server show in the sidebar, in name order.
    const auto scout = TestSupport::runTask(live->createAgent(QStringLiteral("Scout")));
    const auto writer = TestSupport::runTask(live->createAgent(QStringLiteral("Archivist")));
    TarselMac::FleetSidebar *sidebar = shell->sidebar();
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        return rowRect(sidebar, scout.bot.id).isValid() && rowRect(sidebar, writer.bot.id).isValid();
    }));
    QTest::mouseClick(running.find<QAbstractButton>("native-workspace-sidebar"), Qt::LeftButton);
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] { return shell->detailContent()->objectName() == QStringLiteral("live-conversation"); }));
    // The sidebar of the workspace, which may be a new one, lists both.
    EXPECT_TRUE(TestSupport::waitUntil([&] {
        TarselMac::FleetSidebar *shown = shell->sidebar();
        return rowRect(shown, scout.bot.id).isValid() && rowRect(shown, writer.bot.id).isValid();
    }));
    sidebar = shell->sidebar();
    EXPECT_LT(rowRect(sidebar, writer.bot.id).y(), rowRect(sidebar, scout.bot.id).y())
        << "Archivist above Scout";
    EXPECT_EQ(running.find<QLabel>("sidebar.connectionLabel")->text(), QStringLiteral("Live — 2 teammates"));

    // Another session of the account watches the event stream.
    LiveSessionModel::Collaborators collaborators;
    collaborators.makeTransport = &TarselMacCore::SessionRoot::open;
    collaborators.rosterConsentStorage = std::make_shared<TarselMacCore::InMemoryRosterConsentStorage>();
    LiveSessionModel watcher(std::move(collaborators));
    watcher.connect(*live->account());
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] { return watcher.state().is(TarselMacCore::ConnectionState::Kind::live); }));

    // The row's context menu, as a right click opens it.
    QWidget *viewport = sidebar->list()->viewport();
    const QPoint onRow = rowRect(sidebar, scout.bot.id).topLeft() + QPoint(20, 10);
    QContextMenuEvent click(QContextMenuEvent::Mouse, onRow, viewport->mapToGlobal(onRow));
    QApplication::sendEvent(viewport, &click);
    QMenu *menu = nullptr;
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] { return (menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())); }));
    EXPECT_TRUE(TestSupport::waitUntilStill());
    shoot(running.window, QStringLiteral("row-menu"));
    QString screenFolder = qEnvironmentVariable("TARSEL_SCREENSHOT_DIR");
    if (!screenFolder.isEmpty())
        running.window->screen()->grabWindow(0).save(
            QDir(screenFolder).filePath(QStringLiteral("row-menu-screen.png")));
    QAction *pin = nullptr;
    for (QAction *action : menu->actions()) {
        if (action->objectName() == QStringLiteral("rowMenu.pin"))
            pin = action;
    }
    ASSERT_TRUE(pin);
    EXPECT_EQ(pin->text(), QStringLiteral("Pin to top"));
    menu->close();
    pin->trigger();

    ASSERT_TRUE(TestSupport::waitUntil([&] {
        const ZuzodozizOrir::Bot *seen = findBot(watcher, scout.bot.id);
        return seen && seen->pinned.value_or(false);
    })) << "the other session never saw the pin";
    ASSERT_TRUE(TestSupport::waitUntil([&] { return rowPinned(shell->sidebar(), scout.bot.id); }));
    const ZuzodozizOrir::Bot *mine = findBot(*live, scout.bot.id);
    ASSERT_TRUE(mine);
    EXPECT_TRUE(mine->pinned.value_or(false));
    EXPECT_EQ(running.find<QLabel>("sidebar.undoLabel")->text(), QStringLiteral("Scout pinned"));
    EXPECT_TRUE(TestSupport::waitUntilStill());
    shoot(running.window, QStringLiteral("pinned"));
    // The pinned teammate now leads the list.
    EXPECT_LT(rowRect(shell->sidebar(), scout.bot.id).y(), rowRect(shell->sidebar(), writer.bot.id).y());
    watcher.disconnect();
}
