// The signed-in shell of the whole application on its own server: after signing up the window opens on
// the workspace's first-agent welcome, its sidebar lists the account's teammates, and a pin chosen from a
// row's context menu reaches the server and comes back through the event stream (a second session sees it
// too).
#include "TarselMac/App/WholeApplication.h"
#include "TarselMac/Shell/LiveShellView.h"
#include "TarselMac/Sidebar/FleetSidebar.h"
#include "TarselMacCore/Roster/InMemoryRosterConsentStorage.h"
#include "TarselMacCore/Session/SessionRoot.h"

#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>

using namespace WholeApplication;
using TarselMacCore::LiveSessionModel;

namespace {

// A row being replaced lingers, hidden, until its deletion: the newest of that name is the one shown.
QWidget *newest(QWidget *window, const QString &name)
{
    const QList<QWidget *> all = window->findChildren<QWidget *>(name);
    return all.isEmpty() ? nullptr : all.last();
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
    if (!serverBuilt()) {
        if (qEnvironmentVariable("CI") == u"true")
            FAIL() << "dist-server is not built";
        GTEST_SKIP() << "dist-server is not built (npm run build)";
    }
    if (ranInPrivateKeyring(
            QStringLiteral("LiveShellWindow.listsTheTeammatesAndAPinComesBackThroughTheStream")))
        return;

    Running running;
    ASSERT_TRUE(running.window);
    ASSERT_TRUE(running.signUp(QStringLiteral("shell@example.test")));
    LiveSessionModel *live = running.app->live();
    auto *shell = running.window->findChild<TarselMac::LiveShellView *>();
    ASSERT_TRUE(shell);
    // A new account opens on the workspace's first-agent welcome, not on an empty assistant pane.
    EXPECT_EQ(shell->detailContent()->objectName(), QStringLiteral("live-conversation"));
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        QWidget *name = running.window->findChild<QWidget *>(QStringLiteral("first-agent-name"));
        return name && name->isVisible();
    }));
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] { return running.window->findChild<QWidget *>(QStringLiteral("native-first-agent-sidebar")); }));
    QTest::qWait(300);
    shoot(running.window, QStringLiteral("new-account"));

    // Two teammates made on the server show in the sidebar, in name order.
    const auto scout = TestSupport::runTask(live->createAgent(QStringLiteral("Scout")));
    const auto writer = TestSupport::runTask(live->createAgent(QStringLiteral("Archivist")));
    const QString scoutRow = QStringLiteral("fleetRow:") + scout.bot.id;
    const QString writerRow = QStringLiteral("fleetRow:") + writer.bot.id;
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        return running.window->findChild<QWidget *>(scoutRow) &&
               running.window->findChild<QWidget *>(writerRow);
    }));
    QTest::mouseClick(running.find<QAbstractButton>("native-workspace-sidebar"), Qt::LeftButton);
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] { return shell->detailContent()->objectName() == QStringLiteral("live-conversation"); }));
    QTest::qWait(100);
    QWidget *rowWidget = newest(running.window, scoutRow);
    EXPECT_LT(newest(running.window, writerRow)->y(), rowWidget->y()) << "Archivist above Scout";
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
    QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(20, 10), rowWidget->mapToGlobal(QPoint(20, 10)));
    QApplication::sendEvent(rowWidget, &click);
    QMenu *menu = nullptr;
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] { return (menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())); }));
    QTest::qWait(200);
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
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        QWidget *row = newest(running.window, scoutRow);
        return row && row->findChild<QLabel *>(QStringLiteral("row.pinned"));
    }));
    const ZuzodozizOrir::Bot *mine = findBot(*live, scout.bot.id);
    ASSERT_TRUE(mine);
    EXPECT_TRUE(mine->pinned.value_or(false));
    EXPECT_EQ(running.find<QLabel>("sidebar.undoLabel")->text(), QStringLiteral("Scout pinned"));
    QTest::qWait(300);
    shoot(running.window, QStringLiteral("pinned"));
    // The pinned teammate now leads the list.
    EXPECT_LT(newest(running.window, scoutRow)->y(), newest(running.window, writerRow)->y());
    watcher.disconnect();
}
