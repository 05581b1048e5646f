/*
 * Checks the application object, its settings window, its quit handling and its web bot navigator
 * in this process, with fakes for the local services, computer use and the bridge. A Recorder
 * supplies the factories the application builds itself from: those that create its parts note
 * their turn in one list, while the fakes share a second list for the calls they receive.
 * Construction creates the objects at once but leaves activation and the launch check to the event
 * loop, so tests look both before and after a processEvents(). The delegate tests need no
 * application: they give a bare delegate its services and quit callback, then wait for the stop to
 * finish.
 */
#include "TarselMac/ShellFakes.h"

#include "Platform/PlatformWords.h"
#include "support/MemoryKeychain.h"
#include "support/TaskRunner.h"

#include "Platform/Preferences.h"
#include "TarselMac/App/TarselMacApp.h"
#include "TarselMac/App/TarselMacApplicationDelegate.h"
#include "TarselMac/Appearance/SystemAppearance.h"
#include "TarselMac/Appearance/TarselAppearance.h"
#include "TarselMac/Navigation/TarselBotNavigator.h"
#include "TarselMac/Settings/SettingsWindow.h"
#include "TarselMac/Voice/LiveQuickChatSession.h"
#include "TarselMac/Voice/ReplySpeaker.h"
#include "TarselMac/Window/TarselWindowRoot.h"
#include "TarselMacCore/LiveSession/LiveSessionModel.h"
#include "TarselMacCore/SignIn/NativeSignInCoordinator.h"
#include "TarselMacCore/Voice/DictateAnywhereController.h"
#include "TarselMacCore/Voice/NotchPanelModel.h"
#include "TarselMacCore/Voice/QuickChatController.h"
#include "TarselMacCore/Voice/SummonController.h"

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace TarselMac;
using namespace TarselMacCore;
using TestSupport::waitUntil;

// Factories of fakes that write each creation, in order, into `created`.
struct Recorder {
    QStringList created;
    QStringList log;
    // Shared rather than plain, because the three fakes write into the same list that the tests
    // read.
    std::shared_ptr<QStringList> calls = std::make_shared<QStringList>();
    // The same object goes to the application and to the summon and dictation controllers, so a
    // test can store a value before construction and change it afterwards.
    std::shared_ptr<Platform::Preferences> defaults = std::make_shared<Platform::Preferences>();
    // Handed over by value when the discover factory runs, so a test must fill it before it
    // constructs the application; later changes would not reach it.
    LocalServiceDiscovery discovery;
    QList<QWidget *> checked;
    ShellFakes::FakeLocalServices *services = nullptr;
    // Stays null until the application starts to follow replies, which it does after construction.
    ReplySpeaker *followedWith = nullptr;

    // The closures keep a pointer to this Recorder, so it must be declared before the application
    // and stay where it is. The system appearance factory is left unset for a test to fill in.
    TarselMacApp::Factories factories()
    {
        TarselMacApp::Factories f;
        f.discover = [this] {
            created << u"discovery"_qs;
            return discovery;
        };
        f.services = [this](TarselMacApp::Layout, LocalServiceDiscovery, TarselMacApp::Log) {
            created << u"services"_qs;
            return services = new ShellFakes::FakeLocalServices(calls);
        };
        f.computer = [this](TarselMacApp::Log) {
            created << u"computer"_qs;
            return new ShellFakes::FakeComputerUse(calls);
        };
        f.bridge = [this](TarselMacApp::Layout, TarselMacApp::Log) {
            created << u"bridge"_qs;
            return new ShellFakes::FakeComputerBridge(calls);
        };
        f.live = [this] {
            created << u"live"_qs;
            return new LiveSessionModel({});
        };
        f.signIn = [this](LiveSessionModel *live) {
            created << u"signIn"_qs;
            return new NativeSignInCoordinator(live, std::make_shared<TestSupport::MemoryKeychain>());
        };
        f.summon = [this](std::shared_ptr<SummonComposer> composer) {
            created << u"summon"_qs;
            return new SummonController(std::move(composer), defaults, {});
        };
        f.dictateAnywhere = [this](std::function<SummonShortcut()> shortcut) {
            created << u"dictateAnywhere"_qs;
            return new DictateAnywhereController(std::move(shortcut), defaults);
        };
        f.notch = [this](LiveSessionModel *live) {
            created << u"notch"_qs;
            return new NotchPanelModel(live);
        };
        f.quickChat = [this](LiveSessionModel *live, LiveWindows *windows) {
            created << u"quickChat"_qs;
            return new QuickChatController(std::make_shared<TarselMac::LiveQuickChatSession>(live, windows));
        };
        f.followReplies = [this](LiveSessionModel *, ReplySpeaker *speaker) {
            // Noted among the calls and not in `created`, since following is an activation: the
            // list of created objects must stay complete without it, and a launch check must leave
            // the calls empty.
            calls->append(u"replies.follow"_qs);
            followedWith = speaker;
        };
        f.systemLog = [this](const QString &line) { log << line; };
        f.launchCheck = [this](QWidget *content) { checked << content; };
        f.defaults = defaults;
        f.keychain = std::make_shared<TestSupport::MemoryKeychain>();
        return f;
    }
};

// True as soon as one of the three is on. A false result therefore proves that all three are off,
// but a true one does not prove that all are on; a test of that must ask each by itself.
bool activated(const TarselMacApp &app)
{
    return app.summon()->active() || app.dictateAnywhere()->active() || app.notch()->isStarted();
}

TEST(TarselMacApp, createsItsObjectsInOrderAndActivatesAfterTheFirstTurnOfTheEventLoop)
{
    Recorder r;
    TarselMacApp app({u"Tarsel"_qs}, r.factories());
    // Comparing the whole list catches a creation that is missing, repeated or out of place.
    EXPECT_EQ(r.created,
              (QStringList{u"discovery"_qs, u"services"_qs, u"computer"_qs, u"bridge"_qs, u"live"_qs,
                           u"signIn"_qs, u"summon"_qs, u"dictateAnywhere"_qs, u"notch"_qs, u"quickChat"_qs}));
    EXPECT_FALSE(activated(app)) << "activations wait for the event loop";
    EXPECT_FALSE(r.calls->contains(u"replies.follow"_qs));
    // The delegate needs its services before the event loop turns, because a delegate without
    // services quits at once instead of stopping them first.
    EXPECT_EQ(app.applicationDelegate()->services, app.services());
    // Nothing here runs the event loop by itself, so this one turn is what lets the queued
    // activations happen.
    QCoreApplication::processEvents();
    // Counted rather than looked up, so following the session twice would fail too.
    EXPECT_EQ(r.calls->count(u"replies.follow"_qs), 1) << "read-aloud follows the session once";
    ASSERT_NE(app.speaker(), nullptr);
    EXPECT_EQ(r.followedWith, app.speaker()) << "the speaker that follows the session is the app's own";
    EXPECT_TRUE(app.summon()->active());
    EXPECT_TRUE(app.dictateAnywhere()->active());
    EXPECT_TRUE(app.notch()->isStarted());
    EXPECT_TRUE(r.checked.isEmpty());
    EXPECT_TRUE(app.summon()->onQuickChat != nullptr);
}

// With the launch check argument the application still creates its objects, but discovery is
// skipped, so the services come first in the list.
TEST(TarselMacApp, theLaunchCheckDiscoversNothingActivatesNothingAndDrawsOneWindowContent)
{
    Recorder r;
    TarselMacApp app({u"Tarsel"_qs, u"--tarsel-launch-check"_qs}, r.factories());
    EXPECT_FALSE(r.created.contains(u"discovery"_qs));
    EXPECT_EQ(r.created.first(), u"services"_qs);
    EXPECT_TRUE(r.log.isEmpty()) << r.log.join(u'\n').toStdString();
    EXPECT_TRUE(r.checked.isEmpty()) << "the self-check waits for the event loop";
    QCoreApplication::processEvents();
    ASSERT_EQ(r.checked.size(), 1);
    auto *root = qobject_cast<TarselWindowRoot *>(r.checked.first());
    ASSERT_NE(root, nullptr);
    EXPECT_TRUE(root->demoMode());
    // Showing the content could set off work of its own, so the loop turns once more before the
    // checks that nothing was activated or called.
    root->show();
    QCoreApplication::processEvents();
    EXPECT_FALSE(activated(app));
    EXPECT_TRUE(r.calls->isEmpty()) << "no server start, bridge or keychain: "
                                    << r.calls->join(u',').toStdString();
    // The launch check factory only stores the pointer, so the test deletes the widget itself,
    // while the application is still alive.
    delete root;
}

TEST(TarselMacApp, logsTheNodeLineBeforeTheIssueLine)
{
    Recorder r;
    // Version 20.1.0 meets the required 20.0.0, so Node itself is in order and the issue reported
    // is the missing server files. Both lines are then due: the runtime that was found, and what
    // is still wrong.
    const NodeRuntime runtime{u"/usr/bin/node"_qs, NodeVersion{20, 1, 0}, NodeRuntime::Source::processPath};
    r.discovery.node = NodeRuntimeReport{runtime, NodeRequirement{NodeVersion{20, 0, 0}}, {}};
    r.discovery.issue = LocalServiceDiscoveryIssue{LocalServiceDiscoveryIssue::ServerFilesMissing{runtime}};
    TarselMacApp app({u"Tarsel"_qs}, r.factories());
    ASSERT_EQ(r.log.size(), 2);
    EXPECT_EQ(r.log.at(0), u"[LocalServices] Node v20.1.0 at /usr/bin/node (app PATH)"_qs);
    // The expected text comes from the issue itself, so its wording can change without breaking
    // this test of order and prefix.
    EXPECT_EQ(r.log.at(1), u"[LocalServices] "_qs + r.discovery.issue->message());
}

TEST(TarselMacApp, theApplicationsPaletteFollowsTheStoredAppearanceMatchedExactly)
{
    // The system is light: only an exact "dark" makes the palette dark, and a later change is followed.
    const std::pair<std::optional<QString>, ColorScheme> cases[] = {
        {u"light"_qs, ColorScheme::light},  {u"dark"_qs, ColorScheme::dark},
        {u"Dark"_qs, ColorScheme::light},   {u""_qs, ColorScheme::light},
        {u"system"_qs, ColorScheme::light}, {std::nullopt, ColorScheme::light},
    };
    const auto windowColour = [](ColorScheme scheme) {
        return TarselAppearance::palette(scheme).color(QPalette::Window);
    };
    // If both schemes had the same window colour, the comparisons below would pass whatever the
    // application did.
    ASSERT_NE(windowColour(ColorScheme::light), windowColour(ColorScheme::dark));
    // The palette belongs to the whole process, so it is put back at the end for the tests that
    // follow.
    const QPalette before = QApplication::palette();
    for (const auto &[stored, expected] : cases) {
        const std::string name = stored.value_or(u"(none)"_qs).toStdString();
        Recorder r;
        // A missing value leaves the key unset, which is a different case from storing an empty
        // string.
        if (stored)
            r.defaults->setString(QLatin1String(TarselMacApp::appearanceKey), *stored);
        auto factories = r.factories();
        // A fixed light system keeps the fallback cases independent of the desktop the test runs
        // on.
        factories.systemAppearance = [] {
            auto *system = new SystemAppearance;
            system->setColorScheme(ColorScheme::light);
            return system;
        };
        TarselMacApp app({u"Tarsel"_qs}, std::move(factories));
        EXPECT_EQ(QApplication::palette().color(QPalette::Window), windowColour(expected)) << name;
        // The second value is the opposite of what is showing, so the palette has to change. For a
        // stored "Dark" the palette is light, so an exact "dark" is written and must turn it dark;
        // for "dark" it goes the other way.
        const ColorScheme flipped = expected == ColorScheme::dark ? ColorScheme::light : ColorScheme::dark;
        r.defaults->setString(QLatin1String(TarselMacApp::appearanceKey),
                              flipped == ColorScheme::dark ? u"dark"_qs : u"light"_qs);
        // No turn of the event loop lies between the write and this check, so the palette must
        // follow within setString().
        EXPECT_EQ(QApplication::palette().color(QPalette::Window), windowColour(flipped)) << name;
    }
    QApplication::setPalette(before);
}

TEST(TarselMacApplicationDelegate, quickQuitRequestsStopOnceAndAFailedStopKeepsRunning)
{
    auto calls = std::make_shared<QStringList>();
    ShellFakes::FakeLocalServices services(calls);
    // The delay keeps the first stop under way while the second request and the checks of the
    // pending state are made.
    services.stopDelay = std::chrono::milliseconds(50);
    TarselMacApplicationDelegate delegate;
    int quits = 0;
    delegate.quitNow = [&] { ++quits; };
    delegate.services = &services;

    delegate.requestQuit();
    delegate.requestQuit();
    EXPECT_TRUE(delegate.terminationRequestPending());
    EXPECT_EQ(delegate.applicationShouldTerminate(),
              TarselMacApplicationDelegate::TerminateReply::terminateLater);
    // Waits for the pending state to clear rather than for a quit, because the same wait serves
    // the failed stop below, which has no quit to wait for.
    ASSERT_TRUE(waitUntil([&] { return !delegate.terminationRequestPending(); }));
    EXPECT_EQ(services.stopCalls, 1);
    EXPECT_EQ(quits, 1);

    services.stopAnswer = false;
    // Reaches the services again only if the finished request was cleared. The stops go 1, 2, 3
    // over this test while the quits go 1, 1, 2.
    delegate.requestQuit();
    ASSERT_TRUE(waitUntil([&] { return !delegate.terminationRequestPending(); }));
    EXPECT_EQ(services.stopCalls, 2);
    EXPECT_EQ(quits, 1) << "a stop that was not confirmed keeps the application running";

    services.stopAnswer = true;
    delegate.requestQuit();
    ASSERT_TRUE(waitUntil([&] { return quits == 2; }));
    EXPECT_EQ(services.stopCalls, 3);

    TarselMacApplicationDelegate withoutServices;
    int immediate = 0;
    withoutServices.quitNow = [&] { ++immediate; };
    withoutServices.requestQuit();
    // Checked without waiting: with no services to stop, the quit happens inside requestQuit().
    EXPECT_EQ(immediate, 1);
}

TEST(TarselMacApplicationDelegate, sigtermIsAQuitRequest)
{
    auto calls = std::make_shared<QStringList>();
    ShellFakes::FakeLocalServices services(calls);
    TarselMacApplicationDelegate delegate;
    int quits = 0;
    delegate.quitNow = [&] { ++quits; };
    delegate.services = &services;
    // Must come before the signal is raised, since the default action of SIGTERM would end the
    // test process.
    delegate.installSignalHandlers();
    ::raise(SIGTERM);
    ASSERT_TRUE(waitUntil([&] { return quits == 1; }));
    EXPECT_EQ(services.stopCalls, 1);
}

TEST(TarselMacApp, settingsHasNineTabsInOrderAndAMinimumSize)
{
    SettingsWindow settings;
    QStringList titles;
    for (int i = 0; i < settings.tabs()->count(); ++i)
        titles << settings.tabs()->tabText(i);
    // One title goes through the platform's wording, so the expected list is built with the same
    // call instead of a fixed text.
    EXPECT_EQ(titles, (QStringList{u"Account"_qs, u"Companion"_qs, u"Dictation"_qs, u"Computers"_qs,
                                   Platform::PlatformWords::local(u"This Mac"_qs), u"Local server"_qs,
                                   u"Tools (MCP)"_qs, u"Engines"_qs, u"Tarsel Kavri"_qs}));
    // At least 620 by 560, and never narrower than the whole tab bar, so no tab hides behind scroll arrows;
    // but never wider than the screen (this one is 800 wide, narrower than the bar): there the row of tabs
    // scrolls instead.
    const int tabsWidth = settings.tabs()->tabBar()->sizeHint().width();
    const int screenWidth = settings.screen()->availableGeometry().width();
    // On a screen 800 wide, a bar of 500 gives 620, a bar of 700 gives 700 and a bar of 900 gives
    // 800. In the last case this lower bound meets the upper bound below, so the minimum width
    // must be exactly the screen's.
    const int widest = std::min(std::max(620, tabsWidth), screenWidth);
    EXPECT_EQ(settings.minimumSize().height(), 560);
    EXPECT_GE(settings.minimumSize().width(), widest);
    EXPECT_LE(settings.minimumSize().width(), screenWidth);
    if (tabsWidth >= screenWidth)
        EXPECT_TRUE(settings.tabs()->usesScrollButtons());
    // Qt holds a resize to the widget's minimum size, so asking for far too little shows that the
    // minimum takes effect.
    settings.resize(100, 100);
    EXPECT_GE(settings.width(), widest);
    EXPECT_GE(settings.height(), 560);
}

// The web bot's navigator is the application's own: asking it for a route stores the web bot mode and
// brings a main window forward, opening one when none is open.
TEST(TarselMacApp, itsWebBotNavigatorOpensAMainWindowOnce)
{
    Recorder r;
    TarselMacApp app({u"Tarsel"_qs, u"--tarsel-demo"_qs}, r.factories());
    ASSERT_NE(app.webBotNavigator(), nullptr);
    // The application has been constructed but not started, so the window counted next can only
    // come from the navigator.
    ASSERT_TRUE(app.mainWindows().isEmpty());
    app.webBotNavigator()->open(u"/app/bot/thread/t1"_qs);
    ASSERT_EQ(app.mainWindows().size(), 1);
    EXPECT_EQ(r.defaults->stringValue(QLatin1String(TarselBotNavigator::appModeKey)), u"tarsel-bot"_qs);
    app.webBotNavigator()->open(u"/app/bot/thread/t2"_qs);
    EXPECT_EQ(app.mainWindows().size(), 1) << "the open window is brought forward, not another one";
    EXPECT_EQ(app.webBotNavigator()->route(), u"/app/bot/thread/t2"_qs);
}

TEST(TarselMacApp, menusCarryTheirRolesAndNewWindowOpensAnotherRoot)
{
    Recorder r;
    TarselMacApp app({u"Tarsel"_qs, u"--tarsel-demo"_qs}, r.factories());
    app.start();
    ASSERT_EQ(app.mainWindows().size(), 1);
    QMainWindow *window = app.mainWindows().first();
    // Direct children only, so that a submenu nested in another menu is not taken for an entry of
    // the bar.
    const QList<QMenu *> menus = window->menuBar()->findChildren<QMenu *>(Qt::FindDirectChildrenOnly);
    ASSERT_FALSE(menus.isEmpty());
    EXPECT_EQ(menus.first()->title(), u"Tarsel"_qs);
    // An action that is not found gives NoRole, so a renamed or missing entry fails the comparison
    // instead of dereferencing null. On macOS, Qt uses these roles to place the entries in the
    // application menu.
    const auto role = [&](const QString &name) {
        auto *action = window->findChild<QAction *>(name);
        return action ? action->menuRole() : QAction::NoRole;
    };
    EXPECT_EQ(role(u"menu.about"_qs), QAction::AboutRole);
    EXPECT_EQ(role(u"menu.settings"_qs), QAction::PreferencesRole);
    EXPECT_EQ(role(u"menu.quit"_qs), QAction::QuitRole);
    EXPECT_EQ(window->centralWidget()->minimumSize(), QSize(760, 640));

    window->findChild<QAction *>(u"menu.newWindow"_qs)->trigger();
    ASSERT_EQ(app.mainWindows().size(), 2);
    auto *first = qobject_cast<TarselWindowRoot *>(app.mainWindows().at(0)->centralWidget());
    auto *second = qobject_cast<TarselWindowRoot *>(app.mainWindows().at(1)->centralWidget());
    ASSERT_TRUE(first && second);
    // Both windows come from the same application object, so each root needs an identity of its
    // own.
    EXPECT_NE(first->windowID(), second->windowID());
    // The intro kit is linked, never applied: no window carries its modifier or its launch sequence, and
    // its has-seen flag is not among the preferences.
    for (QWidget *top : QApplication::topLevelWidgets())
        for (const char *name : {"glassIntroModifier", "glassIntroSequence", "glassIntroWelcome"})
            EXPECT_EQ(top->findChild<QObject *>(QString::fromLatin1(name)), nullptr) << name;
    EXPECT_FALSE(r.defaults->contains(u"GlassIntro.hasSeenWelcome"_qs));

    app.openWindow(u"routines"_qs);
    ASSERT_NE(app.routinesWindow(), nullptr);
    EXPECT_EQ(app.routinesWindow()->windowTitle(), u"Routines"_qs);
    app.openWindow(u"routines"_qs);
    window->findChild<QAction *>(u"menu.settings"_qs)->trigger();
    ASSERT_NE(app.settingsWindow(), nullptr);
    EXPECT_TRUE(app.settingsWindow()->isVisible());
}

} // namespace

namespace {

TEST(TarselBotNavigator, storesTheWebBotModeAndUsesItsOpener)
{
    auto defaults = std::make_shared<Platform::Preferences>();
    int opened = 0;
    // The opener is a plain counter here, so the navigator is tested without an application or a
    // window.
    TarselMac::TarselBotNavigator navigator(defaults, [&] { ++opened; });
    navigator.open(u"/app/bot/thread/t1"_qs);
    EXPECT_EQ(navigator.route(), u"/app/bot/thread/t1"_qs);
    EXPECT_EQ(defaults->stringValue(QLatin1String(TarselMac::TarselBotNavigator::appModeKey)),
              u"tarsel-bot"_qs);
    EXPECT_EQ(opened, 1);
    // The route is what was asked for; the visible path stays empty, so asking for a route does
    // not by itself count as showing it.
    EXPECT_FALSE(navigator.visiblePath().has_value());
}

} // namespace
