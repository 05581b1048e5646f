// The signed-in shell and its fleet sidebar drawn over a live session on a fake transport: layouts and app
// mode following the preferences, the toolbar, the detail pane's views and identities, the reconnecting
// banner, the sidebar's rows, menus and banner, the destination strip, sign-out's alert, the palette and
// the workspace menu commands.
#include "TarselMac/Shell/LiveShellView.h"

#include "Platform/PlatformWords.h"
#include "Platform/Preferences.h"
#include "TarselMac/Browser/NativeBrowserPreviewView.h"
#include "TarselMac/Conversation/LiveTranscriptView.h"
#include "TarselMac/Navigation/TarselBotNavigator.h"
#include "TarselMac/Shell/NativeWorkspaceCommands.h"
#include "TarselMac/Shell/WorkbenchFrame.h"
#include "TarselMac/Sidebar/FleetSidebar.h"
#include "TarselMac/Voice/ReplySpeaker.h"
#include "TarselMacCore/LiveSession/FleetListModel.h"
#include "TarselMacCore/Shell/LiveShellState.h"
#include "TarselMacCore/Sidebar/FleetSidebarRows.h"
#include "TarselMacCore/Sidebar/SidebarHarness.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSplitter>
#include <QTest>
#include <QToolButton>

using namespace SidebarHarness;
using TarselMac::FleetSidebar;
using TarselMac::LiveShellView;
using TarselMacCore::FleetListModel;
using TarselMacCore::FleetRowKind;
namespace FleetSidebarRole = TarselMacCore::FleetSidebarRole;

namespace {

struct ShellFixture {
    Harness h;
    std::shared_ptr<Platform::Preferences> defaults = std::make_shared<Platform::Preferences>();
    QStringList opened;
    bool demo = false;
    // What the application owns and hands every window.
    TarselMac::ReplySpeaker speaker;
    TarselMac::WorkspaceCommandsHub commands;
    TarselMac::TarselBotNavigator navigator{defaults};
    // The navigator the web bot page was made with; the page shows its placeholder.
    TarselMac::TarselBotNavigator *pageNavigator = nullptr;
    std::unique_ptr<QMainWindow> window = std::make_unique<QMainWindow>();
    LiveShellView *shell = nullptr;

    explicit ShellFixture(bool initiallyShowsAssistant = true)
    {
        TarselMac::LiveShellEnvironment environment;
        environment.live = h.live.get();
        environment.defaults = defaults;
        environment.sidebar = h.sidebarCollaborators();
        environment.setDemoMode = [this](bool on) { demo = on; };
        environment.openWindow = [this](const QString &id) { opened.append(id); };
        environment.showSettings = [this] { opened.append(QStringLiteral("settings")); };
        environment.speaker = &speaker;
        environment.commands = &commands;
        environment.webBot.navigator = &navigator;
        environment.webBot.make =
            [this](TarselMacCore::LiveSessionModel *, TarselMac::TarselBotNavigator *given,
                   TarselMac::SystemAccessibility *, std::function<QWidget *(QWidget *)> makePlaceholder,
                   std::function<void()>, QWidget *parent) {
                pageNavigator = given;
                return makePlaceholder(parent);
            };
        shell = new LiveShellView(std::move(environment), initiallyShowsAssistant);
        window->setCentralWidget(shell);
        window->resize(1000, 700);
        window->show();
        settle();
    }

    static void settle()
    {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }
    FleetSidebar *sidebar() const { return shell->sidebar(); }
    // The newest widget of that name: a replaced row lingers, hidden, until its deletion.
    template <typename T = QWidget> T *find(const QString &name) const
    {
        const QList<T *> all = window->findChildren<T *>(name);
        return all.isEmpty() ? nullptr : all.last();
    }
    QString detailName() const
    {
        return shell->detailContent() ? shell->detailContent()->objectName() : QString();
    }
    // The teammate rows of the "Fleet" section, top to bottom.
    QStringList fleetRows() const
    {
        QStringList rows;
        const QAbstractItemModel *model = sidebar()->list()->model();
        for (int row = 0; row < model->rowCount(); ++row) {
            const QModelIndex at = model->index(row, 0);
            if (FleetRowKind(at.data(FleetSidebarRole::Kind).toInt()) == FleetRowKind::teammate)
                rows.append(at.data(FleetListModel::IdRole).toString());
        }
        return rows;
    }
    // The row of that kind and id (any id for a header), or an invalid index.
    QModelIndex row(FleetRowKind kind, const QString &id = {}) const
    {
        const QAbstractItemModel *model = sidebar()->list()->model();
        for (int row = 0; row < model->rowCount(); ++row) {
            const QModelIndex at = model->index(row, 0);
            if (FleetRowKind(at.data(FleetSidebarRole::Kind).toInt()) == kind &&
                (id.isEmpty() || at.data(FleetListModel::IdRole).toString() == id))
                return at;
        }
        return {};
    }
    // Clicks the middle of the row, as a person would.
    void click(const QModelIndex &index) const
    {
        QListView *list = sidebar()->list();
        list->scrollTo(index);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(index).center());
        settle();
    }
    // The colour drawn just inside the row's left edge, where a selected row shows its highlight.
    QColor rowEdge(const QModelIndex &index) const
    {
        QListView *list = sidebar()->list();
        const QRect area = list->visualRect(index);
        return list->viewport()->grab().toImage().pixelColor(area.left() + 12, area.top() + 3);
    }
    QAction *menuAction(QMenu *menu, const char *name) const
    {
        for (QAction *action : menu->actions()) {
            if (action->objectName() == QLatin1String(name))
                return action;
        }
        return nullptr;
    }
};

TEST(LiveShellView, LayoutsAndModeFollowThePreferences)
{
    ShellFixture f;
    // A missing workbench key: the classic split view with the sidebar's search field and the toolbar.
    EXPECT_TRUE(f.find(QStringLiteral("shell.classic")));
    ASSERT_TRUE(f.sidebar()->searchField());
    EXPECT_EQ(f.sidebar()->searchField()->placeholderText(), QStringLiteral("Search fleet"));
    auto *back = f.find<QPushButton>(QStringLiteral("back-to-tarsel-bot"));
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->isVisibleTo(f.window.get()));
    EXPECT_EQ(back->toolTip(),
              "Back to Tarsel Bot (" +
                  Platform::PlatformWords::shortcut(QKeySequence(Qt::CTRL | Qt::META | Qt::Key_1)) + ")");
    EXPECT_TRUE(f.find<QPushButton>(QStringLiteral("native-ask-tarsel"))->isVisibleTo(f.window.get()));
    EXPECT_FALSE(LiveShellView::workbenchLayout(f.shell->detailContent()));
    EXPECT_FALSE(f.find(QStringLiteral("workbench-shell")));

    // Writing the key switches the open shell at once; what it contains reads the layout.
    f.defaults->setBool(QString::fromLatin1(LiveShellView::workbenchLayoutKey), true);
    f.settle();
    EXPECT_TRUE(f.find(QStringLiteral("shell.workbench")));
    EXPECT_FALSE(f.sidebar()->searchField()) << "the workbench rail has no search field";
    EXPECT_TRUE(f.find(QStringLiteral("workbench-command-bar")));
    ASSERT_TRUE(f.shell->workbench());
    EXPECT_FALSE(f.shell->workbench()->inspectorPane()) << "no inspector until a button opens one";
    EXPECT_TRUE(LiveShellView::workbenchLayout(f.shell->detailContent()));

    // Ctrl+Meta+1 shows the web bot page without toolbar items; Ctrl+Meta+2 returns.
    QTest::keyClick(f.window.get(), Qt::Key_1, Qt::ControlModifier | Qt::MetaModifier);
    f.settle();
    EXPECT_EQ(f.defaults->stringValue(TarselMacCore::AppModes::storageKey), QStringLiteral("tarsel-bot"));
    EXPECT_TRUE(f.find(QStringLiteral("tarsel-bot-home")));
    EXPECT_EQ(f.pageNavigator, &f.navigator) << "the page follows the navigator the window was handed";
    EXPECT_FALSE(f.find(QStringLiteral("shell.toolbar"))->isVisibleTo(f.window.get()));
    QTest::keyClick(f.window.get(), Qt::Key_2, Qt::ControlModifier | Qt::MetaModifier);
    f.settle();
    EXPECT_EQ(f.defaults->stringValue(TarselMacCore::AppModes::storageKey), QStringLiteral("teammates"));
    EXPECT_FALSE(f.find(QStringLiteral("tarsel-bot-home")));

    // The back button stores the web bot's mode; a misspelt stored mode reads as the teammates.
    back = f.find<QPushButton>(QStringLiteral("back-to-tarsel-bot"));
    back->click();
    f.settle();
    EXPECT_EQ(f.shell->appMode(), TarselMacCore::AppMode::tarselBot);
    f.defaults->setString(TarselMacCore::AppModes::storageKey, QStringLiteral("Tarsel-Bot"));
    f.settle();
    EXPECT_EQ(f.shell->appMode(), TarselMacCore::AppMode::teammates);
    EXPECT_TRUE(f.find(QStringLiteral("shell.workbench")));
}

TEST(LiveShellView, DetailPaneShowsTheDestinationAndRenewsItsViews)
{
    ShellFixture f;
    // The gate's shell opens on the assistant.
    EXPECT_EQ(f.detailName(), QStringLiteral("nativeAssistantConversation"));
    QWidget *assistant = f.shell->detailContent();

    f.sidebar()->model()->activate(TarselMacCore::SidebarDestination::Kind::deliverables);
    f.settle();
    EXPECT_EQ(f.detailName(), QStringLiteral("deliverablesLibrary"));

    // Choosing a row opens its conversation; the browser of a room says to choose a teammate.
    f.click(f.row(FleetRowKind::room, QStringLiteral("r1")));
    EXPECT_EQ(f.detailName(), QStringLiteral("live-conversation"));
    f.shell->state()->setShowingBrowser(true);
    f.settle();
    EXPECT_EQ(f.detailName(), QStringLiteral("emptyState"));
    EXPECT_EQ(f.shell->detailContent()->accessibleName(), QStringLiteral("Choose an assistant"));

    // The browser preview follows the selected teammate: another teammate gives a new view.
    f.shell->windowState()->setSelectedThreadId(QStringLiteral("t-b2"));
    f.settle();
    ASSERT_EQ(f.detailName(), QStringLiteral("native-browser-preview"));
    QWidget *first = f.shell->detailContent();
    ASSERT_NE(qobject_cast<TarselMac::NativeBrowserPreviewView *>(first), nullptr);
    EXPECT_EQ(qobject_cast<TarselMac::NativeBrowserPreviewView *>(first)->model()->botId(),
              QStringLiteral("b2"));
    f.shell->windowState()->setSelectedThreadId(QStringLiteral("t-b10"));
    f.settle();
    EXPECT_NE(f.shell->detailContent(), first);
    ASSERT_NE(qobject_cast<TarselMac::NativeBrowserPreviewView *>(f.shell->detailContent()), nullptr);
    EXPECT_EQ(qobject_cast<TarselMac::NativeBrowserPreviewView *>(f.shell->detailContent())->model()->botId(),
              QStringLiteral("b10"));

    // The toolbar's "Ask Tarsel" leaves the browser flag on; the assistant wins by precedence.
    f.find<QPushButton>(QStringLiteral("native-ask-tarsel"))->click();
    f.settle();
    EXPECT_TRUE(f.shell->state()->isShowingBrowser());
    EXPECT_EQ(f.detailName(), QStringLiteral("nativeAssistantConversation"));
    EXPECT_NE(f.shell->detailContent(), assistant) << "a view made again after it left";

    // The reconnecting banner shows only while degraded.
    EXPECT_FALSE(f.shell->reconnectingBanner()->isVisibleTo(f.window.get()));
    f.h.transport->streams.back()->close();
    ASSERT_TRUE(
        TestSupport::waitUntil([&] { return f.shell->reconnectingBanner()->isVisibleTo(f.window.get()); }));
    EXPECT_TRUE(f.find<QLabel>(QStringLiteral("shell.reconnectingText"))
                    ->text()
                    .startsWith(QStringLiteral("Reconnecting — reconnecting in ")));
}

TEST(FleetSidebar, RowsMenusAndTheUndoBanner)
{
    ShellFixture f(false);
    EXPECT_EQ(f.fleetRows(), (QStringList{"b2", "b10"})) << "Bot 2 before Bot 10; the hidden one apart";
    QModelIndex hiddenHeader = f.row(FleetRowKind::hiddenHeader);
    ASSERT_TRUE(hiddenHeader.isValid());
    EXPECT_EQ(hiddenHeader.data().toString(), QStringLiteral("Hidden (1)"));
    EXPECT_FALSE(f.row(FleetRowKind::hiddenTeammate, QStringLiteral("b3")).isValid())
        << "the hidden section starts closed";
    f.click(hiddenHeader);
    EXPECT_TRUE(f.row(FleetRowKind::hiddenTeammate, QStringLiteral("b3")).isValid());
    EXPECT_TRUE(f.sidebar()->showsHidden());

    // A search finds the hidden teammate by its title and hides the Hidden section.
    QTest::keyClicks(f.sidebar()->searchField(), QStringLiteral("scou"));
    f.settle();
    EXPECT_EQ(f.fleetRows(), (QStringList{"b3"}));
    EXPECT_FALSE(f.row(FleetRowKind::hiddenHeader).isValid());
    f.sidebar()->searchField()->clear();
    f.settle();

    // Pin from the row's menu: the banner names it with Undo; Ctrl+Z puts it back.
    ZuzodozizOrir::Bot b10 = f.h.live->fleet().bots.at(0);
    ASSERT_EQ(b10.id, QStringLiteral("b10"));
    std::unique_ptr<QMenu> menu(f.sidebar()->teammateMenu(b10, f.window.get()));
    QStringList titles;
    for (QAction *action : menu->actions())
        titles.append(action->isSeparator() ? QStringLiteral("-") : action->text());
    EXPECT_EQ(titles,
              (QStringList{"Ask Tarsel", "Open Browser preview", "-", "Pin to top", "Hide from sidebar"}));
    ZuzodozizOrir::Bot pinned = b10;
    pinned.pinned = true;
    f.h.transport->nextBot = pinned;
    f.menuAction(menu.get(), "rowMenu.pin")->trigger();
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] { return f.find(QStringLiteral("sidebar.undoBanner"))->isVisibleTo(f.window.get()); }));
    f.settle();
    EXPECT_EQ(f.find<QLabel>(QStringLiteral("sidebar.undoLabel"))->text(), QStringLiteral("Bot 10 pinned"));
    EXPECT_EQ(f.fleetRows(), (QStringList{"b10", "b2"}));
    EXPECT_TRUE(
        f.row(FleetRowKind::teammate, QStringLiteral("b10")).data(FleetListModel::PinnedRole).toBool());
    f.h.transport->nextBot = b10;
    // Out of the search field, which keeps Ctrl+Z for its own text.
    f.sidebar()->list()->setFocus();
    QTest::keyClick(f.window.get(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(TestSupport::waitUntil([&] {
        return !f.find(QStringLiteral("sidebar.undoBanner"))->isVisibleTo(f.window.get());
    })) << f.find<QLabel>(QStringLiteral("sidebar.undoLabel"))->text().toStdString();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return f.h.transport->calls.size() == 2; }));
    EXPECT_EQ(f.h.transport->calls.last(), QStringLiteral(R"(updateBot b10 {"pinned":false})"));

    // A refused change: "Couldn’t update" without Undo.
    f.h.transport->failures.push_back(
        std::make_exception_ptr(TarselMacCore::TarselTransportError::server(500, std::nullopt)));
    menu.reset(f.sidebar()->teammateMenu(f.h.live->fleet().bots.at(1), f.window.get()));
    f.menuAction(menu.get(), "rowMenu.hide")->trigger();
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        return f.find<QLabel>(QStringLiteral("sidebar.undoLabel"))->text() ==
               QStringLiteral("Couldn\u2019t update Bot 2");
    }));
    EXPECT_FALSE(f.find(QStringLiteral("sidebar.undo"))->isVisibleTo(f.window.get()));
}

TEST(FleetSidebar, StripAccountBarAndSignOut)
{
    ShellFixture f(false);
    f.shell->windowState()->setSelectedThreadId(std::nullopt);
    f.settle();
    QStringList strip;
    for (const char *name :
         {"native-deliverables-sidebar", "native-today-sidebar", "native-ask-tarsel-sidebar",
          "native-workspace-sidebar", "native-browser-sidebar"}) {
        auto *button = f.find<QAbstractButton>(QLatin1String(name));
        ASSERT_TRUE(button) << name;
        strip.append(button->accessibleName() + (button->property("selected").toBool() ? "*" : "") +
                     (button->isEnabled() ? "" : " (off)"));
    }
    EXPECT_EQ(strip, (QStringList{"Deliverables", "Today", "Ask Tarsel", "Workspace*", "Browser (off)"}));
    const QColor unselected = f.rowEdge(f.row(FleetRowKind::teammate, QStringLiteral("b2")));
    f.click(f.row(FleetRowKind::teammate, QStringLiteral("b2")));
    EXPECT_TRUE(f.find<QAbstractButton>(QStringLiteral("native-browser-sidebar"))->isEnabled());
    EXPECT_EQ(f.shell->windowState()->selectedThreadId(), QStringLiteral("t-b2"));
    const QColor selected = f.rowEdge(f.row(FleetRowKind::teammate, QStringLiteral("b2")));
    EXPECT_NE(selected, unselected) << "the chosen row is highlighted";
    f.find<QAbstractButton>(QStringLiteral("native-today-sidebar"))->click();
    f.settle();
    EXPECT_EQ(f.rowEdge(f.row(FleetRowKind::teammate, QStringLiteral("b2"))), unselected)
        << "no row is highlighted while a destination is open";

    EXPECT_EQ(f.find<QLabel>(QStringLiteral("sidebar.connectionLabel"))->text(),
              QStringLiteral("Live — 3 teammates"));
    EXPECT_EQ(f.find(QStringLiteral("sidebar.connectionDot"))->property("dotColor").value<QColor>(),
              QColor(0xFF34C759));

    // "Explore local demo" only sets the window's demo flag.
    auto *accountMenu = f.find<QToolButton>(QStringLiteral("sidebar.accountMenu"));
    f.menuAction(accountMenu->menu(), "account.demo")->trigger();
    EXPECT_TRUE(f.demo);
    EXPECT_TRUE(f.h.signOutSteps.isEmpty());

    // A keychain refusal: the alert with the fixed text, and the session stays connected.
    f.h.keychainRefusal = SessionKeychainError(SessionKeychainErrorKind::clearFailed, -25293);
    f.menuAction(accountMenu->menu(), "account.signOut")->trigger();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return f.sidebar()->signOutAlert() != nullptr; }));
    EXPECT_EQ(f.sidebar()->signOutAlert()->windowTitle(), QStringLiteral("Could not sign out"));
    EXPECT_TRUE(f.sidebar()->signOutAlert()->text().endsWith(Platform::PlatformWords::local(QStringLiteral(
        " You are still signed in, and this Mac can reconnect when you reopen Tarsel. Check Keychain "
        "access, then choose Sign out again from the account menu."))));
    EXPECT_EQ(f.h.signOutSteps, (QStringList{"cancel pairing", "invalidate sign-in", "clear keychain"}));
    EXPECT_TRUE(f.h.live->state().is(TarselMacCore::ConnectionState::Kind::live));
    f.sidebar()->signOutAlert()->findChild<QPushButton *>(QStringLiteral("signOutAlert.ok"))->click();
    f.settle();
    EXPECT_FALSE(f.sidebar()->signOutAlert());
    EXPECT_FALSE(f.sidebar()->model()->signOutError());

    // Again without the refusal: signed out.
    f.h.keychainRefusal.reset();
    f.menuAction(accountMenu->menu(), "account.signOut")->trigger();
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] { return f.h.live->state().is(TarselMacCore::ConnectionState::Kind::signedOut); }));
}

TEST(FleetSidebar, FirstAgentRowLeavesTheAssistant)
{
    Harness h(json::array({botJson("b1", "Only", {{"hidden", true}})}));
    std::shared_ptr<Platform::Preferences> defaults = std::make_shared<Platform::Preferences>();
    TarselMac::LiveShellEnvironment environment;
    environment.live = h.live.get();
    environment.defaults = defaults;
    environment.sidebar = h.sidebarCollaborators();
    LiveShellView shell(std::move(environment), true);
    shell.resize(900, 600);
    shell.show();
    ShellFixture::settle();
    EXPECT_EQ(shell.detailContent()->objectName(), QStringLiteral("nativeAssistantConversation"));
    auto *first = shell.findChild<QAbstractButton *>(QStringLiteral("native-first-agent-sidebar"));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->text(), QStringLiteral("Create your first agent"));
    first->click();
    ShellFixture::settle();
    EXPECT_FALSE(shell.state()->isShowingAssistant());
    EXPECT_EQ(shell.detailContent()->objectName(), QStringLiteral("live-conversation"));
}

TEST(LiveShellView, PaletteAndWorkspaceCommands)
{
    ShellFixture f(false);
    TarselMac::NativeWorkspaceCommands commands(f.window.get(), f.window->menuBar(), &f.commands,
                                                [&](const QString &id) { f.opened.append(id); });
    f.shell->windowState()->setSelectedThreadId(std::nullopt);
    f.settle();
    EXPECT_TRUE(commands.action(QStringLiteral("menu.searchFleet"))->isEnabled());
    EXPECT_FALSE(commands.action(QStringLiteral("menu.browserPreview"))->isEnabled())
        << "no teammate selected";
    f.shell->windowState()->setSelectedThreadId(QStringLiteral("t-b2"));
    f.settle();
    EXPECT_TRUE(commands.action(QStringLiteral("menu.browserPreview"))->isEnabled());
    commands.action(QStringLiteral("menu.browserPreview"))->trigger();
    EXPECT_EQ(f.detailName(), QStringLiteral("native-browser-preview"));
    commands.action(QStringLiteral("menu.askTarsel"))->trigger();
    EXPECT_EQ(f.detailName(), QStringLiteral("nativeAssistantConversation"));
    commands.action(QStringLiteral("menu.workspace"))->trigger();
    EXPECT_EQ(f.detailName(), QStringLiteral("live-conversation"));
    // The conversation's transcript reads aloud through the speaker the application handed down.
    auto *transcript = f.shell->detailContent()->findChild<TarselMac::LiveTranscriptView *>();
    ASSERT_TRUE(transcript);
    EXPECT_EQ(transcript->list()->rowDelegate()->speaker(), &f.speaker);
    commands.action(QStringLiteral("menu.searchFleet"))->trigger();
    EXPECT_TRUE(f.sidebar()->searchField()->hasFocus() ||
                QApplication::focusWidget() == f.sidebar()->searchField());

    // "Go to or Search…" opens the palette: teammates, the room, then the six actions.
    commands.action(QStringLiteral("menu.goTo"))->trigger();
    ASSERT_TRUE(f.shell->commandPalette());
    QStringList ids;
    for (const TarselMacCore::PaletteItem &item : f.shell->commandPalette()->items())
        ids.append(item.id);
    // The palette orders digits as characters, unlike the sidebar.
    EXPECT_EQ(
        ids, (QStringList{"bot:b10", "bot:b2", "room:r1", "action:askTarsel", "action:workspace",
                          "action:browserPreview", "action:routines", "action:settings", "action:newAgent"}));
    // Choosing the room reveals it (every destination off) and closes the palette.
    f.shell->state()->showAssistant();
    f.shell->commandPalette()->choose(2);
    f.settle();
    EXPECT_FALSE(f.shell->showsPalette());
    EXPECT_EQ(f.shell->windowState()->selectedThreadId(), QStringLiteral("t-r1"));
    EXPECT_EQ(f.detailName(), QStringLiteral("live-conversation"));
    // Its routines action opens the window by its identifier; Escape only closes.
    f.shell->setShowsPalette(true);
    f.shell->commandPalette()->choose(6);
    f.settle();
    EXPECT_EQ(f.opened, (QStringList{"routines"}));
    // Its "New agent" opens the sheet that makes one, over this window.
    f.shell->setShowsPalette(true);
    f.shell->commandPalette()->choose(8);
    f.settle();
    TarselMac::NewAgentSheet *newAgent = f.sidebar()->rooms()->newAgentSheet();
    ASSERT_TRUE(newAgent);
    EXPECT_TRUE(newAgent->isVisible());
    EXPECT_EQ(newAgent->parentWidget(), f.shell->window());
    newAgent->reject();
    f.settle();
    f.shell->setShowsPalette(true);
    QTest::keyClick(f.shell->commandPalette(), Qt::Key_Escape);
    f.settle();
    EXPECT_FALSE(f.shell->showsPalette());

    // In the workbench "Search Fleet" opens the palette.
    f.defaults->setBool(QString::fromLatin1(LiveShellView::workbenchLayoutKey), true);
    f.settle();
    commands.action(QStringLiteral("menu.searchFleet"))->trigger();
    EXPECT_TRUE(f.shell->showsPalette());
    f.shell->setShowsPalette(false);

    // A window without a shell: only Routines stays.
    delete f.window->takeCentralWidget();
    f.settle();
    EXPECT_FALSE(commands.action(QStringLiteral("menu.askTarsel"))->isEnabled());
    EXPECT_TRUE(commands.action(QStringLiteral("menu.navigateRoutines"))->isEnabled());
    commands.action(QStringLiteral("menu.navigateRoutines"))->trigger();
    EXPECT_EQ(f.opened.last(), QStringLiteral("routines"));
}

} // namespace
