// The three-pane workbench in a real window of the signed-in shell, used as a person would: the command
// bar's palette field and Ctrl+K, the inspector buttons and the pane's tab strip and close button, the
// rail's rows choosing whose activity and memory the pane shows, the dividers dragged to their limits,
// Reduce Motion, and the pane kept while the classic layout shows. The teammates' activity and memory come
// from a small server of the test. Screenshots of each pane, light and dark.
#include "TarselMac/Browser/NativeBrowserPreviewView.h"
#include "TarselMac/Conversation/ConversationFixture.h"
#include "TarselMac/Conversation/WindowShots.h"

#include "Platform/Preferences.h"
#include "TarselMac/Appearance/SystemAccessibility.h"
#include "TarselMac/Appearance/TarselAppearance.h"
#include "TarselMac/Shell/CommandPaletteView.h"
#include "TarselMac/Shell/LiveShellView.h"
#include "TarselMac/Shell/NativeWorkspaceCommands.h"
#include "TarselMac/Shell/WorkbenchFrame.h"
#include "TarselMac/Shell/WorkbenchInspector.h"
#include "TarselMac/Sidebar/FleetSidebar.h"
#include "TarselMac/TeammateDetail/BotActivityView.h"
#include "TarselMac/TeammateDetail/BotMemoryView.h"
#include "TarselMacCore/LiveSession/FleetListModel.h"
#include "TarselMacCore/Session/SessionRoot.h"
#include "support/TestHttpServer.h"

#include <QAccessible>
#include <QListView>
#include <QMainWindow>
#include <QMenuBar>
#include <QSplitter>
#include <QSplitterHandle>
#include <QTest>

namespace {

using namespace ConversationFixture;
using namespace TarselMac;
using StoreFixtures::bot;
using StoreFixtures::room;
using TarselMacCore::WorkbenchInspectorTab;
using TestSupport::RecordedRequest;
using TestSupport::ScriptedReply;
using TestSupport::waitUntil;
using ZuzodozizOrir::Fleet;

// The fake session's contracts with a real account root whose clients reach the test's server.
class RootedTransport : public FakeConversationTransport {
public:
    std::shared_ptr<TarselMacCore::SessionRoot> root;
    TarselMacCore::SessionContracts contracts() override
    {
        TarselMacCore::SessionContracts contracts = FakeConversationTransport::contracts();
        contracts.root = root;
        return contracts;
    }
};

// Activity and memory of any teammate, named after it so the test sees whose it is.
ScriptedReply answer(const RecordedRequest &request)
{
    const QString path = QString::fromUtf8(request.path());
    const std::string id = path.section(u'/', 3, 3).toStdString();
    if (path.endsWith(QLatin1String("/why"))) {
        nlohmann::json run = {{"runId", "r1"},
                              {"threadId", "t-" + id},
                              {"at", 1765800000000.0},
                              {"intent", "Tidy the notes of " + id},
                              {"decisions", {"Read the folder", "Merged two files"}},
                              {"outcome", "done"}};
        return ScriptedReply::json(200, nlohmann::json({{"entries", {run}}}).dump().c_str());
    }
    if (path.endsWith(QLatin1String("/audit")))
        return ScriptedReply::json(200, R"({"entries":[]})");
    if (path.endsWith(QLatin1String("/memory/history")))
        return ScriptedReply::json(200, R"({"versions":[]})");
    if (path.endsWith(QLatin1String("/memory"))) {
        nlohmann::json memory = {{"text", "# " + id + "\nPrefers short summaries."},
                                 {"truncated", false},
                                 {"topics", nlohmann::json::array()}};
        return ScriptedReply::json(200, memory.dump().c_str());
    }
    return ScriptedReply::json(404, R"({"error":"not found"})");
}

void activate(QWidget *window)
{
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    window->raise();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    Session::settle();
}

void click(QWidget *widget)
{
    ASSERT_TRUE(widget);
    ASSERT_TRUE(widget->isVisible()) << widget->objectName().toStdString();
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
    Session::settle();
}

// Drags a divider of the split sideways by `dx` pixels with the left button held.
void drag(QSplitter *split, int handle, int dx)
{
    QSplitterHandle *grip = split->handle(handle);
    const QPoint from = grip->rect().center();
    QTest::mousePress(grip, Qt::LeftButton, {}, from);
    for (int step = 1; step <= 4; ++step) {
        const QPoint at = from + QPoint(dx * step / 4, 0);
        QMouseEvent move(QEvent::MouseMove, at, grip->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, {});
        QApplication::sendEvent(grip, &move);
    }
    QTest::mouseRelease(grip, Qt::LeftButton, {}, from + QPoint(dx, 0));
    Session::settle();
}

// Clicks the rail's row of that thread, as a person chooses a teammate or a room.
void chooseRow(FleetSidebar *sidebar, const QString &threadId)
{
    QListView *list = sidebar->list();
    const QAbstractItemModel *model = list->model();
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex at = model->index(row, 0);
        if (at.data(TarselMacCore::FleetListModel::ThreadIdRole).toString() == threadId) {
            list->scrollTo(at);
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(at).center());
            Session::settle();
            return;
        }
    }
    ADD_FAILURE() << "no row for " << threadId.toStdString();
}

void shootBoth(QWidget *window, const QString &name)
{
    WindowShots::shootLightAndDark(window, name, [] { Session::settle(); });
}

struct Workbench {
    TestSupport::TestHttpServer server;
    Session session;
    std::shared_ptr<Platform::Preferences> defaults = std::make_shared<Platform::Preferences>();
    SystemAccessibility accessibility;
    WorkspaceCommandsHub hub;
    QMainWindow window;
    LiveShellView *shell = nullptr;

    void open()
    {
        ASSERT_TRUE(server.listen());
        server.setHandler(&answer);
        auto rooted = std::make_shared<RootedTransport>();
        TarselMacCore::ZerezuvAccount account = ConversationFixture::account();
        account.origin = server.origin();
        rooted->root = std::make_shared<TarselMacCore::SessionRoot>(account);
        rooted->currentRoster = session.transport->currentRoster;
        session.transport = rooted;
        session.connect(Fleet{{bot("ada", "t-ada", {{"name", "Ada"}, {"color", "green"}}),
                               bot("milo", "t-milo", {{"name", "Milo"}, {"color", "orange"}})},
                              {room("crew", "t-crew", {{"name", "Crew"}})}});
        defaults->setBool(QString::fromLatin1(LiveShellView::workbenchLayoutKey), true);

        LiveShellEnvironment environment;
        environment.live = session.live.get();
        environment.defaults = defaults;
        environment.commands = &hub;
        environment.accessibility = &accessibility;
        shell = new LiveShellView(std::move(environment), false);
        shell->windowState()->setSelectedThreadId(QStringLiteral("t-ada"));
        window.setCentralWidget(shell);
        // The menus of a main window, as the application gives each one.
        new NativeWorkspaceCommands(&window, window.menuBar(), &hub, {});
        window.resize(1280, 800);
        activate(&window);
    }
    WorkbenchFrame *frame() const { return shell->workbench(); }
    QAbstractButton *button(WorkbenchInspectorTab tab) const { return frame()->inspectorButton(tab); }
    QAbstractButton *tab(const char *name) const
    {
        return frame()->inspectorPane()->findChild<QAbstractButton *>(QLatin1String(name));
    }
    WorkbenchInspector *inspector() const
    {
        return qobject_cast<WorkbenchInspector *>(frame()->inspectorContent());
    }
    int width(int pane) const { return frame()->split()->sizes().value(pane); }
    bool settled() const { return !frame()->isSliding(); }
};

} // namespace

TEST(WorkbenchWindow, APersonOpensSwitchesAndClosesTheInspectorPanes)
{
    Workbench w;
    w.open();
    ASSERT_TRUE(w.frame());
    EXPECT_TRUE(w.shell->findChild<QWidget *>(QStringLiteral("workbench-shell"))->isVisible());
    EXPECT_FALSE(w.frame()->inspectorPane()) << "a window opens without an inspector";
    EXPECT_FALSE(w.shell->sidebar()->searchField())
        << "the command bar takes the rail's search field's place";
    EXPECT_EQ(w.frame()->paletteField()->toolTip(), QStringLiteral("Command palette (Ctrl+K)"));
    for (WorkbenchInspectorTab tab : TarselMacCore::WorkbenchInspectorTabs::all) {
        QAbstractButton *button = w.button(tab);
        EXPECT_EQ(QAccessible::queryAccessibleInterface(button)->text(QAccessible::Name),
                  TarselMacCore::WorkbenchInspectorTabs::title(tab));
    }
    shootBoth(&w.window, QStringLiteral("workbench-1-closed"));

    // Ctrl+K opens the palette (through the window's Edit menu, which holds the key); so does the field.
    QTest::keyClick(&w.window, Qt::Key_K, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return w.shell->showsPalette(); }));
    w.shell->setShowsPalette(false);
    click(w.frame()->paletteField());
    EXPECT_TRUE(w.shell->showsPalette());
    w.shell->setShowsPalette(false);
    Session::settle();

    // Activity: "Show Activity" opens the pane, sliding in on its spring, with Ada's runs from the server.
    QAbstractButton *activity = w.button(WorkbenchInspectorTab::activity);
    EXPECT_EQ(activity->toolTip(), QStringLiteral("Show Activity"));
    click(activity);
    ASSERT_TRUE(w.frame()->inspectorPane());
    EXPECT_TRUE(w.frame()->isSliding()) << "with motion allowed the pane slides in";
    EXPECT_LT(w.width(2), WorkbenchFrame::inspectorIdeal);
    ASSERT_TRUE(waitUntil([&] { return w.settled(); }));
    EXPECT_EQ(w.width(2), WorkbenchFrame::inspectorIdeal);
    EXPECT_EQ(activity->toolTip(), QStringLiteral("Hide Activity"));
    EXPECT_EQ(w.shell->workbenchInspector(), WorkbenchInspectorTab::activity);
    ASSERT_TRUE(w.inspector());
    auto *adaActivity = qobject_cast<BotActivityView *>(w.inspector()->content());
    ASSERT_TRUE(adaActivity);
    EXPECT_EQ(adaActivity->model()->botId(), QStringLiteral("ada"));
    ASSERT_TRUE(waitUntil([&] {
        for (QLabel *label : adaActivity->findChildren<QLabel *>())
            if (label->text().contains(QStringLiteral("Tidy the notes of ada")))
                return label->isVisible();
        return false;
    })) << "the pane shows the teammate's runs";
    EXPECT_FALSE(adaActivity->findChild<QWidget *>(QStringLiteral("activity-done")))
        << "the pane closes from its strip, not with a Done of its own";
    shootBoth(&w.window, QStringLiteral("workbench-2-activity"));

    // A screen reader reads the strip as page tabs, the open pane's selected, and can press another.
    QAccessibleInterface *strip = QAccessible::queryAccessibleInterface(
        w.frame()->inspectorPane()->findChild<QWidget *>(QStringLiteral("workbench-tab-strip")));
    ASSERT_TRUE(strip);
    EXPECT_EQ(strip->role(), QAccessible::PageTabList);
    QStringList selectedTabs;
    for (const char *name : {"workbench-tab-activity", "workbench-tab-memory", "workbench-tab-browser"}) {
        QAccessibleInterface *tab = QAccessible::queryAccessibleInterface(w.tab(name));
        ASSERT_TRUE(tab) << name;
        EXPECT_EQ(tab->role(), QAccessible::PageTab) << name;
        EXPECT_EQ(tab->parent()->role(), QAccessible::PageTabList) << name;
        if (tab->state().selected)
            selectedTabs.append(tab->text(QAccessible::Name));
    }
    EXPECT_EQ(selectedTabs, QStringList{QStringLiteral("Activity")});
    QAccessibleInterface *memoryTab = QAccessible::queryAccessibleInterface(w.tab("workbench-tab-memory"));
    ASSERT_TRUE(memoryTab->actionInterface());
    memoryTab->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    Session::settle();
    EXPECT_EQ(w.shell->workbenchInspector(), WorkbenchInspectorTab::memory);
    click(w.button(WorkbenchInspectorTab::activity));
    ASSERT_EQ(w.shell->workbenchInspector(), WorkbenchInspectorTab::activity);

    // Memory switches the open pane without closing it.
    click(w.button(WorkbenchInspectorTab::memory));
    ASSERT_TRUE(w.frame()->inspectorPane());
    EXPECT_TRUE(w.settled()) << "switching panes does not slide";
    EXPECT_EQ(w.shell->workbenchInspector(), WorkbenchInspectorTab::memory);
    EXPECT_EQ(activity->toolTip(), QStringLiteral("Show Activity"));
    EXPECT_EQ(w.button(WorkbenchInspectorTab::memory)->toolTip(), QStringLiteral("Hide Memory"));
    ASSERT_TRUE(qobject_cast<BotMemoryView *>(w.inspector()->content()));
    ASSERT_TRUE(waitUntil([&] {
        for (QWidget *child : w.inspector()->content()->findChildren<QWidget *>())
            if (child->property("plainText").toString().contains(QStringLiteral("Prefers short summaries")))
                return true;
        return false;
    })) << "the pane shows the teammate's memory";
    shootBoth(&w.window, QStringLiteral("workbench-3-memory"));

    // The tab strip: the selected tab stays selected; another tab switches.
    click(w.tab("workbench-tab-memory"));
    EXPECT_EQ(w.shell->workbenchInspector(), WorkbenchInspectorTab::memory);
    ASSERT_TRUE(w.frame()->inspectorPane());
    click(w.tab("workbench-tab-activity"));
    EXPECT_EQ(w.shell->workbenchInspector(), WorkbenchInspectorTab::activity);
    EXPECT_TRUE(w.tab("workbench-tab-activity")->isChecked());

    // Another teammate in the rail gets a new view and model; choosing it again keeps them.
    QWidget *before = w.inspector()->content();
    chooseRow(w.shell->sidebar(), QStringLiteral("t-milo"));
    ASSERT_EQ(w.shell->windowState()->selectedThreadId(), QStringLiteral("t-milo"));
    auto *miloActivity = qobject_cast<BotActivityView *>(w.inspector()->content());
    ASSERT_TRUE(miloActivity);
    EXPECT_NE(static_cast<QWidget *>(miloActivity), before);
    EXPECT_EQ(miloActivity->model()->botId(), QStringLiteral("milo"));
    chooseRow(w.shell->sidebar(), QStringLiteral("t-milo"));
    EXPECT_EQ(w.inspector()->content(), static_cast<QWidget *>(miloActivity));

    // A room has no activity or memory of its own: the pane asks for a teammate.
    click(w.button(WorkbenchInspectorTab::memory));
    chooseRow(w.shell->sidebar(), QStringLiteral("t-crew"));
    ASSERT_EQ(w.shell->windowState()->selectedThreadId(), QStringLiteral("t-crew"));
    QWidget *placeholder = w.inspector()->content();
    ASSERT_EQ(placeholder->objectName(), QStringLiteral("emptyState"));
    EXPECT_EQ(labelText(placeholder, QStringLiteral("emptyState.title")),
              QStringLiteral("Choose a teammate"));
    EXPECT_EQ(labelText(placeholder, QStringLiteral("emptyState.description")),
              QStringLiteral("Select a teammate in the rail to see its memory."));
    EXPECT_TRUE(placeholder->findChild<QLabel *>(QStringLiteral("symbol-brain")));
    shootBoth(&w.window, QStringLiteral("workbench-4-room"));
    click(w.tab("workbench-tab-browser"));
    EXPECT_EQ(labelText(w.inspector()->content(), QStringLiteral("emptyState.description")),
              QStringLiteral("Select a teammate in the rail to see its browser."));

    // The browser pane of a teammate: the workspace's browser page for it.
    chooseRow(w.shell->sidebar(), QStringLiteral("t-ada"));
    auto *page = qobject_cast<NativeBrowserPreviewView *>(w.inspector()->content());
    ASSERT_TRUE(page);
    EXPECT_EQ(page->botName(), QStringLiteral("Ada"));
    shootBoth(&w.window, QStringLiteral("workbench-5-browser"));

    // "Close pane" closes it, sliding out.
    QAbstractButton *close = w.tab("workbench-close-pane");
    EXPECT_EQ(close->toolTip(), QStringLiteral("Close pane"));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(close)->text(QAccessible::Name),
              QStringLiteral("Close pane"));
    click(close);
    EXPECT_EQ(w.shell->workbenchInspector(), std::nullopt);
    EXPECT_TRUE(w.frame()->isSliding());
    // The pane leaves the split when it is deleted, after the slide has let it go.
    ASSERT_TRUE(waitUntil([&] { return !w.frame()->inspectorPane() && w.frame()->split()->count() == 2; }))
        << w.frame()->split()->count() << " parts in the split";

    // The open pane's own button closes it too.
    click(activity);
    ASSERT_TRUE(waitUntil([&] { return w.settled(); }));
    click(activity);
    ASSERT_TRUE(waitUntil([&] { return !w.frame()->inspectorPane(); }));
}

TEST(WorkbenchWindow, DividersStopAtTheirLimitsAndReduceMotionShowsThePaneInPlace)
{
    Workbench w;
    w.open();
    w.accessibility.setReduceMotion(true);

    // With Reduce Motion the pane is there at once, at rest, and goes at once.
    click(w.button(WorkbenchInspectorTab::activity));
    ASSERT_TRUE(w.frame()->inspectorPane());
    EXPECT_FALSE(w.frame()->isSliding());
    EXPECT_EQ(w.width(2), WorkbenchFrame::inspectorIdeal);
    EXPECT_EQ(w.frame()->inspectorPane()->graphicsEffect(), nullptr) << "no fade either";

    QSplitter *split = w.frame()->split();
    const auto check = [&](const char *what) {
        const QList<int> sizes = split->sizes();
        EXPECT_GE(sizes[0], WorkbenchFrame::railMinimum) << what;
        EXPECT_LE(sizes[0], WorkbenchFrame::railMaximum) << what;
        EXPECT_GE(sizes[1], WorkbenchFrame::centerMinimum) << what;
        EXPECT_GE(sizes[2], WorkbenchFrame::inspectorMinimum) << what;
        EXPECT_LE(sizes[2], WorkbenchFrame::inspectorMaximum) << what;
    };
    drag(split, 1, -400);
    EXPECT_EQ(w.width(0), WorkbenchFrame::railMinimum);
    check("rail dragged narrow");
    drag(split, 1, 600);
    EXPECT_EQ(w.width(0), WorkbenchFrame::railMaximum);
    check("rail dragged wide");
    drag(split, 2, -800);
    EXPECT_EQ(w.width(2), WorkbenchFrame::inspectorMaximum);
    check("inspector dragged wide");
    drag(split, 2, 800);
    EXPECT_EQ(w.width(2), WorkbenchFrame::inspectorMinimum);
    check("inspector dragged narrow");
    // The centre gives way only down to its minimum: a narrow window leaves it at least that.
    drag(split, 2, -800);
    drag(split, 1, 600);
    check("rail and inspector both wide");
    EXPECT_GE(w.width(1), WorkbenchFrame::centerMinimum);

    click(w.tab("workbench-close-pane"));
    EXPECT_FALSE(w.frame()->inspectorPane()) << "hidden in place";

    // The open pane belongs to the window's shell: the classic layout keeps it for the workbench's return.
    click(w.button(WorkbenchInspectorTab::memory));
    w.defaults->setBool(QString::fromLatin1(LiveShellView::workbenchLayoutKey), false);
    Session::settle();
    EXPECT_FALSE(w.shell->workbench());
    EXPECT_TRUE(w.shell->sidebar()->searchField());
    w.defaults->setBool(QString::fromLatin1(LiveShellView::workbenchLayoutKey), true);
    Session::settle();
    ASSERT_TRUE(w.shell->workbench());
    ASSERT_TRUE(w.frame()->inspectorPane());
    EXPECT_EQ(w.frame()->inspector(), WorkbenchInspectorTab::memory);
    EXPECT_TRUE(w.button(WorkbenchInspectorTab::memory)->isChecked());
}
