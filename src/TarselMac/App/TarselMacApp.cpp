#include "TarselMac/App/TarselMacApp.h"

#include "GlassIntroKit/Glass/SymbolCatalog.h"
#include "Platform/GlobalHotKeys.h"
#include "Platform/Keychain.h"
#include "Platform/LogFile.h"
#include "Platform/OpenedUrlRouter.h"
#include "Platform/PocketSphinxRecognizer.h"
#include "Platform/Preferences.h"
#include "Platform/QrCode.h"
#include "Platform/SingleInstance.h"
#include "Platform/TrayHost.h"
#include "Platform/UserFolders.h"
#include "TarselMac/Accessibility/AccessibleControls.h"
#include "TarselMac/App/LaunchCheck.h"
#include "TarselMac/App/TarselMacApplicationDelegate.h"
#include "TarselMac/App/WindowCommands.h"
#include "TarselMac/Appearance/ReadableInk.h"
#include "TarselMac/Appearance/SystemAppearance.h"
#include "TarselMac/Appearance/TarselAppearance.h"
#include "TarselMac/Appearance/TarselStyle.h"
#include "TarselMac/Appearance/TextStyle.h"
#include "TarselMac/Computer/ComputerLinkSheet.h"
#include "TarselMac/Mascot/MascotAppIcon.h"
#include "TarselMac/Navigation/TarselBotNavigator.h"
#include "TarselMac/Navigation/TarselBotPageModule.h"
#include "TarselMac/Nearby/KavriNearbyCard.h"
#include "TarselMac/Onboarding/OnboardingCommands.h"
#include "TarselMac/Onboarding/OnboardingPresenter.h"
#include "TarselMac/Presence/MascotTray.h"
#include "TarselMac/Routines/RoutinesWindow.h"
#include "TarselMac/Settings/SettingsSessionLinks.h"
#include "TarselMac/Settings/SettingsTabViews.h"
#include "TarselMac/Settings/SettingsWindow.h"
#include "TarselMac/Shell/LiveShellView.h"
#include "TarselMac/Shell/NativeWorkspaceCommands.h"
#include "TarselMac/Voice/DictateAnywherePanel.h"
#include "TarselMac/Voice/LiveQuickChatSession.h"
#include "TarselMac/Voice/MainWindowComposer.h"
#include "TarselMac/Voice/NotchPill.h"
#include "TarselMac/Voice/QuickChatPanel.h"
#include "TarselMac/Voice/ReplySpeaker.h"
#include "TarselMac/Voice/SummonPanel.h"
#include "TarselMac/Window/AccountChangeQueue.h"
#include "TarselMac/Window/TarselMacLaunchMode.h"
#include "TarselMac/Window/TarselWindowRoot.h"
#include "TarselMac/Window/WindowFrameKeeper.h"
#include "TarselMacCore/Accounts/DeviceInstallIdentity.h"
#include "TarselMacCore/Computer/ComputerBridge.h"
#include "TarselMacCore/Computer/ComputerLinkInbox.h"
#include "TarselMacCore/Computer/ComputerUse.h"
#include "TarselMacCore/LiveSession/LiveSessionModel.h"
#include "TarselMacCore/LocalServices/LocalServerGate.h"
#include "TarselMacCore/LocalServices/LocalServices.h"
#include "TarselMacCore/Logging.h"
#include "TarselMacCore/Nearby/BluezKavriCentral.h"
#include "TarselMacCore/Nearby/KavriMacBridge.h"
#include "TarselMacCore/Nearby/TarselOSLinkService.h"
#include "TarselMacCore/Onboarding/OnboardingAccountStore.h"
#include "TarselMacCore/Presence/ApprovalAlertController.h"
#include "TarselMacCore/Presence/SystemApprovalAlertSink.h"
#include "TarselMacCore/Roster/PreferencesRosterConsentStorage.h"
#include "TarselMacCore/Session/SessionRoot.h"
#include "TarselMacCore/Shell/AppMode.h"
#include "TarselMacCore/Shell/ComposerArchive.h"
#include "TarselMacCore/Shell/FleetOverview.h"
#include "TarselMacCore/Shell/LiveWindowState.h"
#include "TarselMacCore/Shell/LiveWindows.h"
#include "TarselMacCore/SignIn/NativeSignInCoordinator.h"
#include "TarselMacCore/Transport/OwnServerRoute.h"
#include "TarselMacCore/Updates/UpdateFramework.h"
#include "TarselMacCore/Updates/UpdaterController.h"
#include "TarselMacCore/Voice/DesktopTextInsertion.h"
#include "TarselMacCore/Voice/DictateAnywhereController.h"
#include "TarselMacCore/Voice/DictationServices.h"
#include "TarselMacCore/Voice/NotchPanelModel.h"
#include "TarselMacCore/Voice/QuickChatController.h"
#include "TarselMacCore/Voice/SummonController.h"
#include "TarselMacCore/WebBot/ThreadHandoffs.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProcessEnvironment>
#include <QScreen>
#include <QTimer>

namespace TarselMac {

using namespace TarselMacCore;

TarselMacApp::Factories TarselMacApp::Factories::system()
{
    Factories factories;
    factories.discover = [] {
        return LocalServiceLayout::discoverWithReport(LocalServiceLayout::processEnvironment(),
                                                      LocalServiceLayout::Folders::system(),
                                                      NodeRuntimeLocator::System::live());
    };
    factories.services = [](Layout layout, LocalServiceDiscovery discovery, Log log) {
        return new LocalServices(std::move(layout), std::move(discovery), std::move(log));
    };
    factories.computer = [](Log log) {
        return new ComputerUse(ComputerUse::defaultUserData(), LocalServiceLayout::processEnvironment(),
                               std::move(log), ComputerUse::Options::system());
    };
    factories.bridge = [](Layout layout, Log log) {
        return new ComputerBridge(std::move(layout), std::move(log));
    };
    factories.defaults = Platform::Preferences::standard();
    factories.keychain = Platform::systemKeychain();
    factories.live = [defaults = factories.defaults] {
        LiveSessionModel::Collaborators collaborators;
        collaborators.makeTransport = &SessionRoot::open;
        collaborators.rosterConsentStorage = std::make_shared<PreferencesRosterConsentStorage>(defaults);
        return new LiveSessionModel(std::move(collaborators));
    };
    factories.signIn = [keychain = factories.keychain](LiveSessionModel *live) {
        return new NativeSignInCoordinator(live, keychain);
    };
    // The one registry of global hot keys, shared by both voice shortcuts.
    QMap<QString, QString> environment;
    const QProcessEnvironment process = QProcessEnvironment::systemEnvironment();
    for (const QString &name : process.keys())
        environment.insert(name, process.value(name));
    const std::shared_ptr<Platform::GlobalHotKeys> hotKeys = Platform::GlobalHotKeys::session(environment);
    factories.summon = [defaults = factories.defaults, hotKeys](std::shared_ptr<SummonComposer> composer) {
        SummonController::Services services;
        services.hotKeys = hotKeys;
        return new SummonController(std::move(composer), defaults, std::move(services));
    };
    factories.dictateAnywhere = [defaults = factories.defaults, hotKeys,
                                 environment](std::function<SummonShortcut()> shortcut) {
        DictateAnywhereController::Services services;
        services.hotKeys = hotKeys;
        services.insertion = DesktopTextInsertion::session(environment);
        return new DictateAnywhereController(std::move(shortcut), defaults, std::move(services));
    };
    factories.notch = [](LiveSessionModel *live) { return new NotchPanelModel(live); };
    factories.quickChat = [](LiveSessionModel *live, LiveWindows *windows) {
        return new QuickChatController(std::make_shared<LiveQuickChatSession>(live, windows));
    };
    factories.systemAppearance = [] { return SystemAppearance::fromDesktop(); };
    factories.speaker = [] { return new ReplySpeaker; };
    factories.followReplies = [](LiveSessionModel *live, ReplySpeaker *speaker) {
        speaker->follow(ReplySpeaker::Links::of(live));
    };
    factories.approvalSink = [] { return new SystemApprovalAlertSink; };
    // This desktop has no update framework: with a configuration the command stays disabled.
    factories.updateFramework = [] { return std::unique_ptr<UpdateFramework>(); };
    factories.systemLog = [](const QString &line) { qInfo().noquote() << line; };
    factories.launchCheck = [](QWidget *content) { LaunchCheck::drawAndQuit(content); };
    return factories;
}

TarselMacApp::TarselMacApp(const QStringList &arguments, QObject *parent)
    : TarselMacApp(arguments, Factories::system(), parent)
{
}

TarselMacApp::TarselMacApp(const QStringList &arguments, Factories factories, QObject *parent)
    : QObject(parent)
    , m_factories(std::move(factories))
    , m_launchMode(launchModeFromArguments(arguments))
{
    const Log systemLog = m_factories.systemLog ? m_factories.systemLog : Log([](const QString &) {});
    const auto prefixed = [systemLog](const QString &prefix) {
        return Log([systemLog, prefix](const QString &message) { systemLog(prefix + message); });
    };

    AccessibleControls::install();
    ReadableInk::install();
    m_applicationDelegate = new TarselMacApplicationDelegate(this);
    // The nearby link, the link inbox and the other neighbours of every window, handed down from here.
    {
        TarselOSLinkService::Dependencies link;
        link.fixtureOnly = TarselOSLinkService::fixtureOnlyFor(arguments);
        link.preferences = m_factories.defaults;
        link.keychain = m_factories.keychain;
        m_tarselOSLink = new TarselOSLinkService(std::move(link), this);
    }
    m_computerLinks = new ComputerLinkInbox(this);
    {
        KavriMacBridge::Dependencies board;
        board.preferences = m_factories.defaults;
        board.hostName = [] { return Platform::computerName(); };
        board.link = m_tarselOSLink;
        // BlueZ on the system bus; without it (or without an adapter) the board tab says Bluetooth LE is
        // not supported here.
        board.makeCentral = [](KavriCentralDelegate &delegate) {
            return BluezKavriCentral::make(QDBusConnection::systemBus(), delegate);
        };
        // The recogniser of the current locale (the C and POSIX locales read as US English).
        board.makeRecognizer = []() -> std::unique_ptr<ZuzodozizOrir::SpeechRecognizer> {
            SystemDictationServices services;
            return Platform::PocketSphinxRecognizer::make(services.currentLocale());
        };
        m_nearbyBoard = new KavriMacBridge(std::move(board), this);
    }
    m_workspaceCommands = new WorkspaceCommandsHub(this);
    m_onboarding = new OnboardingPresenter(OnboardingAccountStore(m_factories.defaults), this);
    m_speaker = m_factories.speaker ? m_factories.speaker() : new ReplySpeaker;
    m_speaker->setParent(this);
    m_webBotNavigator = new TarselBotNavigator(
        m_factories.defaults, [this] { openWindow(QStringLiteral("main")); }, this);

    const LocalServiceDiscovery discovery = discoversLocalServiceLayout(m_launchMode)
                                                ? m_factories.discover()
                                                : LocalServiceDiscovery::notDiscovered();
    if (discovery.node && discovery.node->runtime) {
        const NodeRuntime &runtime = *discovery.node->runtime;
        systemLog(QStringLiteral("[LocalServices] Node %1 at %2 (%3)")
                      .arg(runtime.version.description(), runtime.path, NodeRuntime::label(runtime.source)));
    }
    if (discovery.issue)
        systemLog(QStringLiteral("[LocalServices] ") + discovery.issue->message());

    m_services =
        m_factories.services(discovery.layout, discovery, prefixed(QStringLiteral("[LocalServices] ")));
    m_services->setParent(this);
    // Every request to the local server's addresses follows this application's own server to the port it
    // runs on, and waits while it does not run.
    LocalServerGate(m_services).installAsOwnServerRoute();
    m_computer = m_factories.computer(prefixed(QStringLiteral("[ComputerUse] ")));
    m_computer->setParent(this);
    m_bridge = m_factories.bridge(discovery.layout, prefixed(QStringLiteral("[ComputerBridge] ")));
    m_bridge->setParent(this);
    m_live = m_factories.live();
    m_live->setParent(this);
    m_liveWindows = new LiveWindows(this);
    m_composerArchive = new TarselMacCore::ComposerArchive(m_live, std::nullopt, this);
    m_signIn = m_factories.signIn(m_live);
    m_signIn->setParent(this);
    // A sign-in never sends a password or a code to whatever holds the local server's address while
    // Tarsel's own server is not what answers there.
    m_signIn->wrapAuthenticate(
        [gate = LocalServerGate(m_services)](NativeSignInCoordinator::Authenticate inner) {
            return gate.guard(std::move(inner));
        });

    m_summon = m_factories.summon(std::make_shared<MainWindowComposer>(
        m_live, m_liveWindows, [this] { openWindow(QStringLiteral("main")); }));
    m_summon->setParent(this);
    QObject::connect(m_summon, &SummonController::stateChanged, this, [this] {
        if (m_summonPanel || std::holds_alternative<SummonPanelStates::Hidden>(m_summon->state()))
            return;
        m_summonPanel = new SummonPanel(m_summon);
        m_summonPanel->present();
    });
    QPointer<SummonController> summon(m_summon);
    m_dictateAnywhere = m_factories.dictateAnywhere(
        [summon] { return summon ? summon->preferences().shortcut : SummonShortcut::defaultShortcut(); });
    m_dictateAnywhere->setParent(this);
    QObject::connect(m_dictateAnywhere, &DictateAnywhereController::stateChanged, this, [this] {
        if (m_dictatePanel ||
            std::holds_alternative<DictateAnywhereStates::Hidden>(m_dictateAnywhere->state()))
            return;
        m_dictatePanel = new DictateAnywherePanel(m_dictateAnywhere);
        m_dictatePanel->present();
    });
    m_notch = m_factories.notch(m_live);
    m_notch->setParent(this);
    m_notch->openRoute = [navigator = QPointer(m_webBotNavigator)](const QString &route) {
        if (navigator)
            navigator->open(route);
    };
    QObject::connect(m_notch, &NotchPanelModel::changed, this, [this] {
        if (m_notchPill || !m_notch->isVisible())
            return;
        m_notchPill = new NotchPill(m_notch);
        m_notchPill->present();
    });
    m_quickChat = m_factories.quickChat(m_live, m_liveWindows);
    m_quickChat->setParent(this);
    QObject::connect(m_quickChat, &QuickChatController::presentRequested, this, [this] {
        auto *panel = qobject_cast<QuickChatPanel *>(m_quickChat->panel());
        if (!panel) {
            panel = new QuickChatPanel(m_quickChat);
            m_quickChat->setPanel(panel);
            m_quickChatPanel = panel;
        }
        panel->present();
    });
    m_summon->onQuickChat = [quickChat = QPointer(m_quickChat)] {
        if (!quickChat)
            return;
        if (QObject *panel = quickChat->panel(); panel && panel->property("visible").toBool())
            panel->setProperty("visible", false);
        else
            quickChat->show();
    };

    if (registersSummonHotkey(m_launchMode)) {
        QTimer::singleShot(0, this, [this] {
            m_summon->setActive(true);
            m_summon->syncShortcutRegistration();
            m_dictateAnywhere->setActive(true);
            m_dictateAnywhere->sync();
            m_notch->start();
        });
    }

    if (m_launchMode != TarselMacLaunchMode::launchCheck && m_factories.followReplies) {
        // After the hot keys and the notch: blocks of one turn run in the order they were scheduled.
        QTimer::singleShot(0, this, [this] { m_factories.followReplies(m_live, m_speaker); });
    }
    if (m_factories.approvalSink) {
        m_approvalSink = m_factories.approvalSink();
        m_approvalSink->setParent(this);
        m_approvalAlerts = new ApprovalAlertController(m_live, m_approvalSink, {}, this);
        m_approvalAlerts->activateApplication = [this] { openWindow(QStringLiteral("main")); };
        m_approvalAlerts->frontSelection = [windows = QPointer(m_liveWindows)] {
            return windows ? windows->frontSelection() : std::nullopt;
        };
        m_approvalAlerts->revealThread = [windows = QPointer(m_liveWindows)](const QString &threadId) {
            if (windows)
                windows->reveal(threadId);
        };
        QObject::connect(m_liveWindows, &LiveWindows::frontChanged, m_approvalAlerts,
                         &ApprovalAlertController::noteActivationChange);
        QObject::connect(m_approvalSink, &SystemApprovalAlertSink::threadActivated, m_approvalAlerts,
                         &ApprovalAlertController::openThread);
        if (m_launchMode != TarselMacLaunchMode::launchCheck)
            QTimer::singleShot(0, m_approvalAlerts, &ApprovalAlertController::start);
    }
    m_updater =
        new UpdaterController(UpdaterController::buildInformation(), m_factories.updateFramework, this);

    m_applicationDelegate->services = m_services;
    m_live->setOnSessionWillChangeExternally([signIn = QPointer(m_signIn)] {
        if (signIn)
            signIn->invalidateForExternalSessionChange();
    });
    m_urlRouter = new Platform::OpenedUrlRouter(this);
    QObject::connect(m_urlRouter, &Platform::OpenedUrlRouter::computerLinkOpened, this,
                     [inbox = QPointer(m_computerLinks)](const QString &url) {
                         if (inbox)
                             inbox->receive(QUrl(url));
                     });
    {
        ThreadHandoffs::Destinations destinations;
        destinations.openConversation = [this](const QString &threadId) { openConversation(threadId); };
        destinations.openRoute = [navigator = QPointer(m_webBotNavigator)](const QString &route) {
            if (navigator)
                navigator->open(route);
        };
        m_handoffs = new ThreadHandoffs(m_live, std::move(destinations), this);
    }
    QObject::connect(m_urlRouter, &Platform::OpenedUrlRouter::threadLinkOpened, m_handoffs,
                     &ThreadHandoffs::continueLink);

    QObject::connect(m_computerLinks, &ComputerLinkInbox::pendingChanged, this,
                     &TarselMacApp::presentComputerLink);

    auto keychain = m_factories.keychain;
    m_accounts = new AccountChangeQueue(
        m_services, m_bridge, [keychain] { return DeviceInstallIdentity::current(keychain); }, this);

    if (m_launchMode != TarselMacLaunchMode::launchCheck && m_factories.systemAppearance) {
        m_systemAppearance = m_factories.systemAppearance();
        m_systemAppearance->setParent(this);
        // Main windows follow the appearance themselves; the application's palette carries it to the
        // Settings and Routines windows, dialogs and menus.
        QObject::connect(m_systemAppearance, &SystemAppearance::colorSchemeChanged, this,
                         &TarselMacApp::followAppearance);
        m_factories.defaults->observe(QLatin1String(appearanceKey), this, [this] { followAppearance(); });
        followAppearance();
    }

    if (m_launchMode == TarselMacLaunchMode::launchCheck) {
        QWidget *content = windowContent();
        QTimer::singleShot(0, this, [this, content] { m_factories.launchCheck(content); });
    }
}

TarselMacApp::~TarselMacApp()
{
    TarselMacCore::OwnServerRoute::uninstall();
    for (const QPointer<QMainWindow> &window : std::as_const(m_mainWindows))
        delete window;
    delete m_settings;
    delete m_routines;
    delete m_summonPanel;
    delete m_dictatePanel;
    delete m_quickChatPanel;
    delete m_notchPill;
}

QWidget *TarselMacApp::windowContent()
{
    WindowEnvironment environment;
    environment.live = m_live;
    environment.signIn = m_signIn;
    environment.services = m_services;
    environment.computer = m_computer;
    environment.bridge = m_bridge;
    environment.accounts = m_accounts;
    environment.systemAppearance = m_systemAppearance;
    environment.defaults = m_factories.defaults;
    environment.keychain = m_factories.keychain;
    environment.router = m_urlRouter;
    environment.openWindow = [this](const QString &sceneID) { openWindow(sceneID); };
    environment.showSettings = [this] { showSettings(); };
    environment.assistantLink = m_tarselOSLink;
    environment.speaker = m_speaker;
    environment.windows = m_liveWindows;
    environment.archive = m_composerArchive;
    environment.commands = m_workspaceCommands;
    environment.onboarding = m_onboarding;
    environment.webBot = TarselBotPage{m_factories.webBotPage, m_webBotNavigator};
    return new TarselWindowRoot(std::move(environment), m_launchMode);
}

void TarselMacApp::start()
{
    if (m_launchMode == TarselMacLaunchMode::launchCheck)
        return;
    QObject::connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
                     &TarselMacApp::applicationStateChanged);
    // The tray icon, now when the desktop has a tray, else once a StatusNotifier panel starts; a panel that
    // starts again learns of the icon again.
    m_trayHost = new Platform::TrayHost(QDBusConnection::sessionBus(), this);
    QObject::connect(m_trayHost, &Platform::TrayHost::statusNotifierHostAppeared, this, [this] {
        if (m_tray)
            m_tray->registerAgain();
        else
            makeTray();
    });
    if (MascotTray::hostAvailable())
        makeTray();
    QMainWindow *window = openMainWindow();
    tellAboutRecoveredPreferences(window);
}

void TarselMacApp::makeTray()
{
    if (m_tray)
        return;
    MascotMenuActions actions;
    actions.reveal = [windows = QPointer(m_liveWindows)](const QString &thread) {
        if (windows)
            windows->reveal(thread);
    };
    actions.startHandsFree = [summon = QPointer(m_summon)] {
        if (summon)
            summon->startHandsFree();
    };
    actions.openMain = [this] { openWindow(QStringLiteral("main")); };
    actions.openSettings = [this] { showSettings(); };
    actions.quit = [delegate = QPointer(m_applicationDelegate)] {
        if (delegate)
            delegate->requestQuit();
    };
    auto *team = m_live ? new TarselMacCore::LiveFleetOverview(m_live) : nullptr;
    m_tray = new MascotTray(team, m_liveWindows, m_bridge, m_summon, std::move(actions), this);
    if (team)
        team->setParent(m_tray);
}

void TarselMacApp::tellAboutRecoveredPreferences(QWidget *window)
{
    // The unreadable file was moved aside when the preferences were read, so this is said once.
    if (!m_factories.defaults || !m_factories.defaults->recoveredCopy())
        return;
    auto *box = new QMessageBox(QMessageBox::Information, QStringLiteral("Tarsel"),
                                QStringLiteral("Tarsel could not read its preferences, so it started with "
                                               "default preferences."),
                                QMessageBox::Ok, window);
    box->setObjectName(QStringLiteral("preferencesRecovered"));
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(QStringLiteral("The unreadable file was kept as ") +
                            *m_factories.defaults->recoveredCopy() + u'.');
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->open();
}

QMainWindow *TarselMacApp::openMainWindow()
{
    auto *window = new QMainWindow;
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setObjectName(QStringLiteral("mainWindow"));
    window->setWindowTitle(QStringLiteral("Tarsel"));
    QWidget *content = windowContent();
    window->setCentralWidget(content);
    new KavriNearbyCard(*m_nearbyBoard, content);
    addMenus(window);
    if (auto *root = qobject_cast<TarselWindowRoot *>(content))
        root->fitMinimum();
    // The first size: the drawn one, larger with a larger font, within the free area of the screen.
    QSize first(grownWithFont(1040, content->font()), grownWithFont(700, content->font()));
    if (QScreen *screen = window->screen())
        first = first.boundedTo(screen->availableGeometry().size());
    window->resize(first.expandedTo(content->minimumSize()));
    // The saved frame, clamped to the screen; each further open window steps down from it.
    new WindowFrameKeeper(window, m_factories.defaults, QStringLiteral("main"), int(mainWindows().size()));
    m_mainWindows.append(window);
    window->show();
    return window;
}

QList<QMainWindow *> TarselMacApp::mainWindows() const
{
    QList<QMainWindow *> windows;
    for (const QPointer<QMainWindow> &window : m_mainWindows) {
        if (window)
            windows.append(window);
    }
    return windows;
}

RoutinesWindowLinks TarselMacApp::routinesLinks()
{
    RoutinesWindowLinks links;
    const QPointer<TarselMacCore::LiveSessionModel> live = m_live;
    links.account = [live]() -> std::optional<RoutinesAccount> {
        if (!live || !live->account() || !live->sessionRoot())
            return std::nullopt;
        const auto root = live->sessionRoot();
        return RoutinesAccount{
            RoutinesWindow::accountKey(live->account()->origin, live->account()->cookieValue),
            TarselMacCore::SessionRoot::routines(root), TarselMacCore::SessionRoot::webhooks(root)};
    };
    links.pages.teammates = [live] { return live ? live->fleet().bots : QList<ZuzodozizOrir::Bot>(); };
    // "Open" shows the run's conversation in the first main window; the Routines window stays open.
    links.pages.reveal = [this, live](const QString &threadId) {
        if (!live)
            return;
        m_liveWindows->reveal(threadId);
        openWindow(QStringLiteral("main"));
    };
    return links;
}

void TarselMacApp::openWindow(const QString &sceneID)
{
    if (sceneID == QLatin1String("main")) {
        const QList<QMainWindow *> windows = mainWindows();
        QMainWindow *window = windows.isEmpty() ? openMainWindow() : windows.first();
        window->show();
        window->raise();
        window->activateWindow();
        // An activation token that a notification or a later launch handed over is good for one
        // activation (Qt's Wayland support has taken it by now); the programs Tarsel starts do not inherit
        // it.
        qunsetenv("XDG_ACTIVATION_TOKEN");
    } else if (sceneID == QLatin1String("routines")) {
        if (!m_routines) {
            m_routines = new RoutinesWindow(routinesLinks());
            // Closing Routines never ends the application: it is not the window the application lives in.
            m_routines->setAttribute(Qt::WA_QuitOnClose, false);
            if (m_live)
                connect(m_live, &TarselMacCore::LiveSessionModel::changed, m_routines,
                        [window = QPointer(m_routines.data())] {
                            if (window)
                                window->refresh();
                        });
            WindowCommands::addCloseKeys(m_routines, false);
            addWorkspaceMenus(m_routines);
            new WindowFrameKeeper(m_routines, m_factories.defaults, QStringLiteral("routines"));
            followAppearance();
        }
        m_routines->show();
        m_routines->raise();
        m_routines->activateWindow();
    }
}

bool TarselMacApp::quitsAfterLastWindowClosed() const
{
    // The last main window closing ends the application, unless Routines or Settings is still open: those
    // stay, and closing them later ends nothing.
    for (const QWidget *window :
         {static_cast<const QWidget *>(m_routines.data()), static_cast<const QWidget *>(m_settings.data())}) {
        if (window && window->isVisible())
            return false;
    }
    return true;
}

void TarselMacApp::showSettings()
{
    if (!m_settings) {
        // Over the live session the tabs make the account's sections themselves and follow its account.
        SettingsContext context;
        context.services = m_services;
        context.computers = {m_computer, m_bridge,          m_factories.defaults,
                             m_summon,   m_dictateAnywhere, m_nearbyBoard};
        context.nearbyLink = m_tarselOSLink;
        if (m_live)
            context.application = SettingsApplication{m_urlRouter, m_factories.keychain};
        m_settings =
            new SettingsWindow(m_live ? SettingsSessionLinks::of(m_live) : nullptr, std::move(context));
        // Like Routines, Settings is not a window the application lives in: closing it ends nothing.
        m_settings->setAttribute(Qt::WA_QuitOnClose, false);
        // Settings is a panel: Escape closes it as well as Ctrl+W.
        WindowCommands::addCloseKeys(m_settings, true);
        addWorkspaceMenus(m_settings);
        new WindowFrameKeeper(m_settings, m_factories.defaults, QStringLiteral("settings"));
        followAppearance();
    }
    m_settings->show();
    m_settings->raise();
    m_settings->activateWindow();
}

ComputerLinkSheet *TarselMacApp::linkSheet() const
{
    return m_linkSheet;
}

void TarselMacApp::presentComputerLink()
{
    const std::optional<ComputerLinkRequest> &pending = m_computerLinks->pending();
    if (m_linkSheet && pending && m_linkSheet->request().code == pending->code)
        return;
    if (m_linkSheet) {
        // A newer link replaces the one on screen, which goes without clearing the inbox.
        m_linkSheet->disconnect(this);
        m_linkSheet->deleteLater();
        m_linkSheet = nullptr;
    }
    if (!pending)
        return;
    const QList<QMainWindow *> windows = mainWindows();
    QMainWindow *window = windows.isEmpty() ? openMainWindow() : windows.first();
    m_linkSheet = new ComputerLinkSheet(*pending, m_bridge, m_factories.defaults, window);
    m_linkSheet->setAttribute(Qt::WA_DeleteOnClose);
    m_linkSheet->setWindowModality(Qt::WindowModal);
    // Closing the sheet in any way leaves no pending request.
    QObject::connect(m_linkSheet, &QDialog::finished, this, [this] { m_computerLinks->clearPending(); });
    window->raise();
    window->activateWindow();
    m_linkSheet->open();
    m_linkSheet->raise();
}

void TarselMacApp::followAppearance()
{
    if (!m_systemAppearance)
        return;
    const ColorScheme scheme = SystemAppearance::chosenScheme(
        m_factories.defaults->stringValue(QLatin1String(appearanceKey)).value_or(QString()),
        m_systemAppearance);
    QApplication::setPalette(TarselAppearance::palette(scheme));
    for (QWidget *window :
         {static_cast<QWidget *>(m_settings.data()), static_cast<QWidget *>(m_routines.data())}) {
        if (window)
            TarselAppearance::setColorScheme(window, scheme);
    }
}

void TarselMacApp::openURL(const QString &url)
{
    m_urlRouter->route(url);
}

void TarselMacApp::takeLaterStarts(Platform::SingleInstance *instance)
{
    QObject::connect(instance, &Platform::SingleInstance::urlReceived, this, &TarselMacApp::openURL);
    QObject::connect(instance, &Platform::SingleInstance::activationRequested, this,
                     [this] { openWindow(QStringLiteral("main")); });
}

void TarselMacApp::openConversation(const QString &threadId)
{
    // The mode is every main window's; the conversation shows in the one in front.
    m_factories.defaults->setString(AppModes::storageKey, AppModes::rawValue(AppMode::teammates));
    m_liveWindows->reveal(threadId);
    openWindow(QStringLiteral("main"));
}

void TarselMacApp::continueThread(const TarselThreadHandoff &handoff)
{
    m_handoffs->continueThread(handoff);
}

std::optional<QString> TarselMacApp::conversationLink(QMainWindow *window) const
{
    LiveShellView *shell = window ? LiveShellView::of(window) : nullptr;
    if (!shell || !m_live)
        return std::nullopt;
    if (shell->appMode() == AppMode::tarselBot) {
        // The page the web bot shows, as its hand-off names it: no thread, its home when unrecognised.
        const std::optional<QString> &shown = m_webBotNavigator->visiblePath();
        return TarselThreadHandoff::forWebPath(shown ? shown : m_webBotNavigator->route()).appLink();
    }
    const std::optional<QString> &selected = shell->windowState()->selectedThreadId();
    if (!selected)
        return std::nullopt;
    const std::optional<TarselThreadHandoff> handoff =
        ThreadHandoffs::forConversation(m_live->fleet(), *selected);
    return handoff ? std::optional<QString>(handoff->appLink()) : std::nullopt;
}

void TarselMacApp::addMenus(QMainWindow *window)
{
    QMenuBar *bar = window->menuBar();
    QMenu *app = bar->addMenu(QStringLiteral("Tarsel"));
    app->setObjectName(QStringLiteral("menu.tarsel"));
    QAction *updates = app->addAction(QStringLiteral("Check for Updates…"));
    updates->setObjectName(QStringLiteral("menu.checkForUpdates"));
    updates->setEnabled(m_updater->commandEnabled());
    QObject::connect(updates, &QAction::triggered, m_updater, &UpdaterController::checkForUpdates);
    QObject::connect(m_updater, &UpdaterController::canCheckForUpdatesChanged, updates,
                     [updates, updater = m_updater] { updates->setEnabled(updater->commandEnabled()); });
    app->addSeparator();
    QAction *settings = app->addAction(QStringLiteral("Settings…"));
    settings->setObjectName(QStringLiteral("menu.settings"));
    settings->setMenuRole(QAction::PreferencesRole);
    settings->setShortcut(QKeySequence::Preferences);
    if (settings->shortcut().isEmpty())
        settings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    QObject::connect(settings, &QAction::triggered, this, &TarselMacApp::showSettings);
    app->addSeparator();
    QAction *quit = app->addAction(QStringLiteral("Quit Tarsel"));
    quit->setObjectName(QStringLiteral("menu.quit"));
    quit->setMenuRole(QAction::QuitRole);
    quit->setShortcut(QKeySequence::Quit);
    if (quit->shortcut().isEmpty())
        quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    QObject::connect(quit, &QAction::triggered, m_applicationDelegate,
                     &TarselMacApplicationDelegate::requestQuit);

    QMenu *file = bar->addMenu(QStringLiteral("File"));
    file->setObjectName(QStringLiteral("menu.file"));
    QAction *newWindow = file->addAction(QStringLiteral("New Window"));
    newWindow->setObjectName(QStringLiteral("menu.newWindow"));
    newWindow->setShortcut(QKeySequence::New);
    QObject::connect(newWindow, &QAction::triggered, this, [this] { openMainWindow(); });
    QAction *copyLink = file->addAction(QStringLiteral("Copy link to this conversation"));
    copyLink->setObjectName(QStringLiteral("menu.copyConversationLink"));
    const auto followLink = [this, window, copyLink] {
        copyLink->setEnabled(conversationLink(window).has_value());
    };
    QObject::connect(file, &QMenu::aboutToShow, copyLink, followLink);
    // The shell says so when its selection or mode changed.
    QObject::connect(m_workspaceCommands, &WorkspaceCommandsHub::changed, copyLink, followLink);
    QObject::connect(copyLink, &QAction::triggered, this, [this, window] {
        // Read when chosen: the selection may have changed since the menu was drawn.
        if (const std::optional<QString> link = conversationLink(window))
            QGuiApplication::clipboard()->setText(*link);
    });
    QAction *closeWindow = file->addAction(QStringLiteral("Close Window"));
    closeWindow->setObjectName(QStringLiteral("menu.closeWindow"));
    closeWindow->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_W));
    closeWindow->setShortcutContext(Qt::WindowShortcut);
    // A held Ctrl+W closes the window in front, not the one that comes to the front after it (keys left
    // down by an automation tool repeated into the main window once Routines had closed, and ended the
    // application).
    closeWindow->setAutoRepeat(false);
    QObject::connect(closeWindow, &QAction::triggered, window, &QWidget::close);

    new NativeWorkspaceCommands(window, bar, m_workspaceCommands,
                                [this](const QString &sceneID) { openWindow(sceneID); });

    QMenu *windowMenu = bar->addMenu(QStringLiteral("Window"));
    windowMenu->setObjectName(QStringLiteral("menu.window"));
    QAction *routines = windowMenu->addAction(QStringLiteral("Routines"));
    routines->setObjectName(QStringLiteral("menu.routines"));
    QObject::connect(routines, &QAction::triggered, this, [this] { openWindow(QStringLiteral("routines")); });

    OnboardingCommands::addTo(
        WindowCommands::addHelpMenu(
            bar, window,
            [this] {
                return WindowCommands::keysOutsideMenus(
                    (m_summon ? m_summon->preferences().shortcut : SummonShortcut::defaultShortcut())
                        .displayText(),
                    (m_dictateAnywhere ? m_dictateAnywhere->preferences().shortcut
                                       : DictateAnywherePreferences::defaultShortcut())
                        .displayText());
            }),
        m_onboarding);
}

void TarselMacApp::addWorkspaceMenus(QWidget *window)
{
    // A secondary window carries no menu bar of its own; it answers the workspace commands' keys, with
    // nothing of a workspace to act on, so Ctrl+4 still opens Routines from it.
    NativeWorkspaceCommands::addKeys(window, m_workspaceCommands,
                                     [this](const QString &sceneID) { openWindow(sceneID); });
}

void TarselMacApp::applicationStateChanged(Qt::ApplicationState state)
{
    // Every open main window carries these handlers, so each window passes the change on.
    KavriMacBridge &board = *m_nearbyBoard;
    for (int i = 0; i < mainWindows().size(); ++i) {
        if (state == Qt::ApplicationActive) {
            if (m_launchMode != TarselMacLaunchMode::launchCheck)
                board.appBecameActive();
        } else if (state == Qt::ApplicationInactive) {
            board.appResignedActive();
        }
    }
}

namespace {

// The process arguments before the application object exists.
QStringList argumentsOf(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

// The self-check draws off screen and must work without any display: when no platform was chosen and
// there is no display to talk to, use Qt's off-screen platform.
void preferOffscreenPlatformForLaunchCheck(int argc, char **argv)
{
    if (launchModeFromArguments(argumentsOf(argc, argv)) != TarselMacLaunchMode::launchCheck)
        return;
    if (qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        return;
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

} // namespace

int TarselMacApp::run(int argc, char **argv, TarselBotPageMaker::Maker webBotPage)
{
    preferOffscreenPlatformForLaunchCheck(argc, argv);
    // Named first: the stored preferences, read next, are found by these names.
    QApplication::setOrganizationName(QStringLiteral("com.tarsel"));
    QApplication::setOrganizationDomain(QStringLiteral("tarsel.com"));
    QApplication::setApplicationName(QStringLiteral("Tarsel"));
    // What earlier versions wrote under other folder names moves to the present ones before anything
    // reads them; the self-check leaves no trace, so it moves nothing either.
    if (launchModeFromArguments(argumentsOf(argc, argv)) != TarselMacLaunchMode::launchCheck)
        Platform::UserFolders::moveEarlierFolders();
    // Qt makes the drawing context that the web bot's browser engine shares with the windows only when
    // asked before the application object, and then at every start: asked only where the web bot opens
    // at start.
    if (sharesDrawingContextsAtStart(launchModeFromArguments(argumentsOf(argc, argv)),
                                     *Platform::Preferences::standard()))
        QApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    TarselStyle::install();
    // Everything the application logs (the local server's lines included) also goes to a file that a user
    // can send; the self-check leaves no trace.
    if (launchModeFromArguments(QApplication::arguments()) != TarselMacLaunchMode::launchCheck) {
        auto log = std::make_shared<Platform::LogFile>(Platform::LogFile::defaultFolder());
        Platform::LogFile::install(log);
        qInfo().noquote() << "[Tarsel] started; this log is" << log->filePath();
    }
    // The desktop matches windows to the desktop entry (and its icon) by this name; the windows carry the
    // mascot themselves where no icon theme has it.
    QGuiApplication::setDesktopFileName(QLatin1String(MascotAppIcon::themeName));
    QApplication::setWindowIcon(MascotAppIcon::icon());
    // The application links the intro kit but never applies it. Naming the kit's resources (its symbols and
    // lettering font) keeps them in this binary; registering them shows nothing and stores nothing.
    GlassIntroKit::SymbolCatalog::ensureResources();
    // Quitting goes through the application delegate, which first stops the local services.
    QApplication::setQuitOnLastWindowClosed(false);

    // One running instance per user: a later start hands its URLs to the first and ends. The self-check
    // stays apart from any running instance.
    const QStringList arguments = QApplication::arguments();
    const QStringList urls = Platform::SingleInstance::urlArguments(arguments);
    Platform::SingleInstance instance;
    if (launchModeFromArguments(arguments) != TarselMacLaunchMode::launchCheck &&
        instance.start(urls) == Platform::SingleInstance::Role::forwarded)
        return 0;

    Factories factories = Factories::system();
    factories.webBotPage = std::move(webBotPage);
    TarselMacApp app(arguments, std::move(factories));
    app.takeLaterStarts(&instance);
    QObject::connect(&application, &QGuiApplication::lastWindowClosed, &app, [&app] {
        if (app.quitsAfterLastWindowClosed())
            app.applicationDelegate()->requestQuit();
    });
    QObject::connect(&application, &QCoreApplication::aboutToQuit, &app,
                     [&app] { app.signIn()->invalidateForShutdown(); });
    app.applicationDelegate()->installSignalHandlers();
    app.start();
    for (const QString &url : urls)
        app.openURL(url);
    return application.exec();
}

} // namespace TarselMac

#include "moc_TarselMacApp.cpp"
