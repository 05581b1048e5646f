// A real main window over a live session of fake transports beside a real Settings window, used as a
// person would: the appearance and the workbench layout chosen in the Account tab are followed by the main
// window, in its colours and in its signed-in shell's layout.
#include "TarselMac/Conversation/WindowShots.h"
#include "TarselMac/ShellFakes.h"
#include "TarselMacCore/AccountSettings/FakeAccountServer.h"
#include "TarselMacCore/LiveSession/FakeSessionTransport.h"
#include "support/MemoryKeychain.h"
#include "support/TaskRunner.h"

#include "Platform/OpenedUrlRouter.h"
#include "Platform/Preferences.h"
#include "TarselMac/Appearance/SystemAppearance.h"
#include "TarselMac/Appearance/TarselAppearance.h"
#include "TarselMac/Settings/Account/NativeSettingsView.h"
#include "TarselMac/Settings/SettingsWindow.h"
#include "TarselMac/Shell/LiveShellView.h"
#include "TarselMac/Window/AccountChangeQueue.h"
#include "TarselMac/Window/TarselWindowRoot.h"
#include "TarselMacCore/AccountSettings/AccountSettingsRules.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QScrollArea>
#include <QTest>

#include <gtest/gtest.h>

using namespace TarselMac;
using namespace TarselMacCore;
using namespace AccountSettingsTest;
using LiveSessionFakes::FakeSessionTransport;
using TestSupport::waitUntil;

namespace {

// The origin of the account that signs in; the Account tab's fake clients are made for the same
// origin.
const QString origin = QStringLiteral("http://127.0.0.1:8799");

// Accepts a null root, so a lookup can be chained onto one that may find nothing, such as the
// shell of a window that shows none. It searches all levels and also finds hidden widgets.
template <typename T = QWidget> T *find(QWidget *root, const QString &name)
{
    return root ? root->findChild<T *>(name) : nullptr;
}

// Clicks a control after scrolling it into view, as a person would.
void click(QScrollArea *scroll, QAbstractButton *button)
{
    ASSERT_TRUE(button);
    // A widget scrolled out of sight still counts as visible to Qt, so the assertion below catches
    // only a hidden control. Bringing it into the viewport is this line's work.
    scroll->ensureWidgetVisible(button);
    ASSERT_TRUE(button->isVisible()) << button->objectName().toStdString();
    QTest::mouseClick(button, Qt::LeftButton);
}

// A live session over fake transports, a real main window, and the Settings window on that session, whose
// Account tab uses a fake account server, all sharing in-memory preferences.
struct Harness {
    // Declared first because the three fakes below are built from it: members are initialised in
    // the order of their declaration.
    std::shared_ptr<QStringList> calls = std::make_shared<QStringList>();
    ShellFakes::FakeLocalServices services{calls};
    ShellFakes::FakeComputerUse computer{calls};
    ShellFakes::FakeComputerBridge bridge{calls};
    // One object handed to both the main window and the Account tab. A choice stored by the tab is
    // thereby in the very preferences the main window uses.
    std::shared_ptr<Platform::Preferences> defaults = std::make_shared<Platform::Preferences>();
    std::shared_ptr<TestSupport::MemoryKeychain> keychain = std::make_shared<TestSupport::MemoryKeychain>();
    SystemAppearance system;
    // The session and the queue stand before the two windows, which are given plain pointers to
    // the session. Members are destroyed in reverse order, so the windows go first.
    std::unique_ptr<LiveSessionModel> live;
    std::unique_ptr<AccountChangeQueue> accounts;
    std::unique_ptr<TarselWindowRoot> main;
    std::shared_ptr<ServerState> server = std::make_shared<ServerState>();
    Platform::OpenedUrlRouter router;
    std::unique_ptr<SettingsWindow> settings;

    Harness()
    {
        LiveSessionModel::Collaborators collaborators;
        collaborators.makeTransport = [](const ZerezuvAccount &) {
            return std::make_shared<FakeSessionTransport>()->contracts();
        };
        live = std::make_unique<LiveSessionModel>(std::move(collaborators));
        // Gives a fixed install id in place of one looked up on the machine.
        accounts = std::make_unique<AccountChangeQueue>(
            &services, &bridge, []() -> QCoro::Task<QString> { co_return QStringLiteral("install-1"); });
        WindowEnvironment environment;
        environment.live = live.get();
        environment.services = &services;
        environment.computer = &computer;
        environment.bridge = &bridge;
        environment.accounts = accounts.get();
        environment.systemAppearance = &system;
        environment.defaults = defaults;
        environment.keychain = keychain;
        main = std::make_unique<TarselWindowRoot>(std::move(environment), TarselMacLaunchMode::live);

        // Null, since this window needs no local services here; its links to the live session are
        // what tie it to the main window.
        settings = std::make_unique<SettingsWindow>(nullptr, SettingsSessionLinks::of(live.get()));
        NativeSettingsView::Environment account;
        account.session = settings->session();
        account.defaults = defaults;
        account.router = &router;
        // Copies the shared pointer into the callback, so the callback does not depend on the
        // harness, and the clients it makes share one server state.
        account.clients = [server = server](const ZerezuvAccount &of) {
            return fakeClients(server, of.origin);
        };
        settings->accountView()->setEnvironment(std::move(account));
    }
};

} // namespace

TEST(MainWindowFollowsSettings, theAppearanceAndTheWorkbenchLayoutChosenInTheAccountTab)
{
    Harness h;
    h.main->resize(900, 640);
    h.main->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(h.main.get()));
    h.settings->resize(SettingsWindow::minimumWidth + 60, 760);
    // Puts Settings beside the main window so that it does not cover it in the screenshot. With
    // the main window at x = 100 and 900 wide, its right edge is 999 and Settings is moved to
    // 1019.
    h.settings->move(h.main->geometry().topRight() + QPoint(20, 0));
    h.settings->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(h.settings.get()));
    NativeSettingsView *view = h.settings->accountView();
    auto *scroll = find<QScrollArea>(view, QStringLiteral("settings.account.scroll"));
    ASSERT_TRUE(scroll);

    // Signed in through the window's session, which the Account tab reads too.
    h.live->connect(
        {origin, QStringLiteral("zuv_session"), QStringLiteral("cookie-1"), QStringLiteral("user-1")});
    // The label is looked up again at each poll, so it may appear or be replaced while the session
    // connects.
    ASSERT_TRUE(waitUntil([&] {
        auto *status = find<QLabel>(view, QStringLiteral("native-status"));
        return status && status->text() == u"Connected";
    }));

    // Appearance: the stored choice recolours the open main window.
    click(scroll, find<QAbstractButton>(view, QStringLiteral("native-appearance-light")));
    EXPECT_EQ(h.defaults->stringValue(QLatin1String(AccountSettingsRules::appearanceKey)),
              QStringLiteral("light"));
    // Light is chosen first so that dark, next, is a real change whatever the desktop's own
    // appearance is. The scheme is read with no wait, so the window has to follow within the
    // click.
    EXPECT_EQ(TarselAppearance::colorScheme(h.main.get()), ColorScheme::light);
    click(scroll, find<QAbstractButton>(view, QStringLiteral("native-appearance-dark")));
    EXPECT_EQ(TarselAppearance::colorScheme(h.main.get()), ColorScheme::dark) << "the main window follows";
    // Checks the colour in the window's palette as well, since the reported scheme alone would not
    // show that the colours were applied.
    EXPECT_EQ(h.main->palette().color(QPalette::Window),
              TarselAppearance::palette(ColorScheme::dark).color(QPalette::Window));
    WindowShots::shoot(h.main.get(), QStringLiteral("main-window-dark"));
    // Only the stored value is checked for this choice, because the resulting colours depend on
    // the desktop the test runs on.
    click(scroll, find<QAbstractButton>(view, QStringLiteral("native-appearance-system")));
    EXPECT_EQ(h.defaults->stringValue(QLatin1String(AccountSettingsRules::appearanceKey)),
              QStringLiteral("system"));

    // The workbench switch: the main window changes its layout; a second click changes it back.
    auto *workbench = find<QCheckBox>(view, QStringLiteral("native-workbench-layout-toggle"));
    LiveShellView *shell = LiveShellView::of(h.main.get());
    ASSERT_TRUE(shell) << "the main window shows the signed-in shell";
    // The starting layout is confirmed first, so that the change to the workbench below means
    // something.
    EXPECT_TRUE(find(shell, QStringLiteral("shell.classic")));
    click(scroll, workbench);
    EXPECT_EQ(h.defaults->boolValue(QLatin1String(AccountSettingsRules::workbenchLayoutKey)), true);
    // The preference is expected at once, but the layout is awaited. The shell is asked for anew
    // at each poll, because the pointer taken above may not outlive a change of layout.
    ASSERT_TRUE(
        waitUntil([&] { return find(LiveShellView::of(h.main.get()), QStringLiteral("shell.workbench")); }));
    // The check box belongs to the Settings window, so its pointer can be used again after the
    // main window has changed its layout.
    click(scroll, workbench);
    EXPECT_EQ(h.defaults->boolValue(QLatin1String(AccountSettingsRules::workbenchLayoutKey)), false);
    ASSERT_TRUE(
        waitUntil([&] { return find(LiveShellView::of(h.main.get()), QStringLiteral("shell.classic")); }));
}
