#pragma once

#include "TarselMac/Navigation/TarselBotPageMaker.h"
#include "TarselMac/Routines/RoutinesWindow.h"
#include "TarselMac/Settings/SettingsWindow.h"
#include "TarselMac/Window/TarselMacLaunchMode.h"
#include "TarselMacCore/AccountSettings/AccountSettingsRules.h"
#include "TarselMacCore/LocalServices/LocalServiceLayout.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class QMainWindow;
class QWidget;

namespace Platform {
class Keychain;
class OpenedUrlRouter;
class Preferences;
class SingleInstance;
class TrayHost;
} // namespace Platform

namespace TarselMacCore {
class KavriMacBridge;
class ComputerBridge;
class ComputerLinkInbox;
class ComputerUse;
class DictateAnywhereController;
class LiveSessionModel;
class ComposerArchive;
class LiveWindows;
class LocalServices;
class NativeSignInCoordinator;
class NotchPanelModel;
class QuickChatController;
class SummonComposer;
class SummonController;
class TarselOSLinkService;
class ApprovalAlertController;
class SystemApprovalAlertSink;
class ThreadHandoffs;
class UpdateFramework;
class UpdaterController;
struct SummonShortcut;
struct TarselThreadHandoff;
} // namespace TarselMacCore

namespace TarselMac {

class AccountChangeQueue;
class ComputerLinkSheet;
class MascotTray;
class OnboardingPresenter;
class ReplySpeaker;
class DictateAnywherePanel;
class QuickChatPanel;
class NotchPill;
class SummonPanel;
class TarselBotNavigator;
class WorkspaceCommandsHub;
class SystemAppearance;
class TarselMacApplicationDelegate;

// The application: creates every object that lives as long as the process, in a fixed order, wires them,
// schedules what must wait for the event loop, and opens the windows.
class TarselMacApp : public QObject {
    Q_OBJECT
public:
    using Log = std::function<void(const QString &)>;
    using Layout = std::optional<TarselMacCore::LocalServiceLayout>;

    // How each long-lived object is made; tests hand in fakes.
    struct Factories {
        std::function<TarselMacCore::LocalServiceDiscovery()> discover;
        std::function<TarselMacCore::LocalServices *(Layout, TarselMacCore::LocalServiceDiscovery, Log)>
            services;
        std::function<TarselMacCore::ComputerUse *(Log)> computer;
        std::function<TarselMacCore::ComputerBridge *(Layout, Log)> bridge;
        std::function<TarselMacCore::LiveSessionModel *()> live;
        std::function<TarselMacCore::NativeSignInCoordinator *(TarselMacCore::LiveSessionModel *)> signIn;
        std::function<TarselMacCore::SummonController *(std::shared_ptr<TarselMacCore::SummonComposer>)>
            summon;
        std::function<TarselMacCore::DictateAnywhereController *(
            std::function<TarselMacCore::SummonShortcut()>)>
            dictateAnywhere;
        std::function<TarselMacCore::NotchPanelModel *(TarselMacCore::LiveSessionModel *)> notch;
        // `windows`: where a teammate written to from Quick chat is shown.
        std::function<TarselMacCore::QuickChatController *(TarselMacCore::LiveSessionModel *,
                                                           TarselMacCore::LiveWindows *)>
            quickChat;
        std::function<SystemAppearance *()> systemAppearance;
        // Where approval notifications and the dock count go; none: approvals stay in the window.
        std::function<TarselMacCore::SystemApprovalAlertSink *()> approvalSink;
        // The update framework, made only when the build carries an update configuration.
        std::function<std::unique_ptr<TarselMacCore::UpdateFramework>()> updateFramework;
        // The read-aloud controller every window's transcripts share; a synthesiser-backed one when not
        // given.
        std::function<ReplySpeaker *()> speaker;
        // How the web bot mode's page is made (the application loads it from a module); none shows the
        // mode's placeholder.
        TarselBotPageMaker::Maker webBotPage;
        // Starts reading new replies aloud as the application's read-aloud controller decides.
        std::function<void(TarselMacCore::LiveSessionModel *, ReplySpeaker *)> followReplies;
        // The system log (one line each).
        Log systemLog;
        // Draws one window's content off screen and ends the process.
        std::function<void(QWidget *)> launchCheck;
        std::shared_ptr<Platform::Preferences> defaults;
        std::shared_ptr<Platform::Keychain> keychain;

        // The real objects of this machine.
        static Factories system();
    };

    static constexpr auto appearanceKey = TarselMacCore::AccountSettingsRules::appearanceKey;

    explicit TarselMacApp(const QStringList &arguments, QObject *parent = nullptr);
    TarselMacApp(const QStringList &arguments, Factories factories, QObject *parent = nullptr);
    ~TarselMacApp() override;

    TarselMacLaunchMode launchMode() const { return m_launchMode; }
    TarselMacApplicationDelegate *applicationDelegate() const { return m_applicationDelegate; }
    TarselMacCore::LiveSessionModel *live() const { return m_live; }
    TarselMacCore::LiveWindows *liveWindows() const { return m_liveWindows; }
    TarselMacCore::NativeSignInCoordinator *signIn() const { return m_signIn; }
    Platform::OpenedUrlRouter *urlRouter() const { return m_urlRouter; }
    TarselMacCore::LocalServices *services() const { return m_services; }
    TarselMacCore::ComputerUse *computer() const { return m_computer; }
    TarselMacCore::ComputerBridge *bridge() const { return m_bridge; }
    TarselMacCore::SummonController *summon() const { return m_summon; }
    TarselMacCore::DictateAnywhereController *dictateAnywhere() const { return m_dictateAnywhere; }
    TarselMacCore::NotchPanelModel *notch() const { return m_notch; }
    TarselMacCore::QuickChatController *quickChat() const { return m_quickChat; }
    AccountChangeQueue *accounts() const { return m_accounts; }
    TarselMacCore::ApprovalAlertController *approvalAlerts() const { return m_approvalAlerts; }
    TarselMacCore::UpdaterController *updater() const { return m_updater; }
    // The mascot in the tray; none when the desktop has no tray.
    MascotTray *tray() const { return m_tray; }
    // The long-lived neighbours the windows are handed (none is reached globally).
    ReplySpeaker *speaker() const { return m_speaker; }
    TarselMacCore::ComputerLinkInbox *computerLinks() const { return m_computerLinks; }
    TarselMacCore::TarselOSLinkService *tarselOSLink() const { return m_tarselOSLink; }
    TarselMacCore::KavriMacBridge *nearbyBoard() const { return m_nearbyBoard; }
    WorkspaceCommandsHub *workspaceCommands() const { return m_workspaceCommands; }
    OnboardingPresenter *onboarding() const { return m_onboarding; }
    TarselBotNavigator *webBotNavigator() const { return m_webBotNavigator; }

    // A new main window's content for this application's state.
    QWidget *windowContent();

    // Opens the first main window (or, in the launch check, nothing: the self-check is already scheduled).
    void start();
    // Opens another main window with its own root.
    QMainWindow *openMainWindow();
    // "main" brings a main window forward (opening one when none is open); "routines" the Routines window.
    void openWindow(const QString &sceneID);
    // What the Routines window reads of the live session: the account's clients, the fleet, reveal.
    RoutinesWindowLinks routinesLinks();
    void showSettings();
    // A URL opened into the application: browser sign-in callbacks go to the sign-in that waits for one,
    // computer links to their inbox, conversation links to `continueThread`; anything else is dropped.
    void openURL(const QString &url);
    // Takes what later starts of the application hand over: their URLs, and bringing a window forward.
    void takeLaterStarts(Platform::SingleInstance *instance);
    // Shows the conversation of a thread in the front main window (opening one when none is), in the
    // teammates mode; a thread of a fleet not loaded yet shows once it is.
    void openConversation(const QString &threadId);
    // Continues a hand-off: the conversation it names when the fleet holds its thread, else its route in
    // the web bot.
    void continueThread(const TarselMacCore::TarselThreadHandoff &handoff);
    TarselMacCore::ThreadHandoffs *handoffs() const { return m_handoffs; }
    // The link to what a main window shows: its selected conversation, or the web bot's current page in
    // that mode; nothing while it shows neither.
    std::optional<QString> conversationLink(QMainWindow *window) const;
    QList<QMainWindow *> mainWindows() const;
    SettingsWindow *settingsWindow() const { return m_settings; }
    // The sheet that asks to link this computer for the inbox's pending request, while one is shown.
    ComputerLinkSheet *linkSheet() const;
    RoutinesWindow *routinesWindow() const { return m_routines; }
    // Whether the application ends now that Qt says its last window closed: not while Routines or
    // Settings is open (neither counts as a window the application lives in).
    bool quitsAfterLastWindowClosed() const;

    // Builds the application object and runs its event loop; `main` calls only this.
    // `webBotPage` makes the web bot mode's page (none: its placeholder).
    static int run(int argc, char **argv, TarselBotPageMaker::Maker webBotPage = {});

private:
    void applicationStateChanged(Qt::ApplicationState state);
    void addMenus(QMainWindow *window);
    // The Edit and Navigate menus of a window that is not a main window (Settings, Routines).
    void addWorkspaceMenus(QWidget *window);
    // The tray icon with its menu; once.
    void makeTray();
    void tellAboutRecoveredPreferences(QWidget *window);
    // Puts the chosen appearance on the application's palette and the Settings and Routines windows.
    void followAppearance();
    // Shows the link sheet for the inbox's pending request (replacing one for an older request).
    void presentComputerLink();

    Factories m_factories;
    TarselMacApplicationDelegate *m_applicationDelegate = nullptr;
    TarselMacCore::TarselOSLinkService *m_tarselOSLink = nullptr;
    TarselMacCore::ComputerLinkInbox *m_computerLinks = nullptr;
    TarselMacCore::KavriMacBridge *m_nearbyBoard = nullptr;
    WorkspaceCommandsHub *m_workspaceCommands = nullptr;
    OnboardingPresenter *m_onboarding = nullptr;
    ReplySpeaker *m_speaker = nullptr;
    TarselBotNavigator *m_webBotNavigator = nullptr;
    TarselMacCore::LocalServices *m_services = nullptr;
    TarselMacCore::ComputerUse *m_computer = nullptr;
    TarselMacCore::ComputerBridge *m_bridge = nullptr;
    TarselMacCore::LiveSessionModel *m_live = nullptr;
    // The signed-in main windows' own states, the front one first.
    TarselMacCore::LiveWindows *m_liveWindows = nullptr;
    TarselMacCore::ComposerArchive *m_composerArchive = nullptr;
    TarselMacCore::NativeSignInCoordinator *m_signIn = nullptr;
    Platform::OpenedUrlRouter *m_urlRouter = nullptr;
    TarselMacCore::ThreadHandoffs *m_handoffs = nullptr;
    TarselMacCore::SummonController *m_summon = nullptr;
    TarselMacCore::DictateAnywhereController *m_dictateAnywhere = nullptr;
    TarselMacCore::NotchPanelModel *m_notch = nullptr;
    TarselMacCore::QuickChatController *m_quickChat = nullptr;
    TarselMacLaunchMode m_launchMode;
    SystemAppearance *m_systemAppearance = nullptr;
    AccountChangeQueue *m_accounts = nullptr;
    TarselMacCore::SystemApprovalAlertSink *m_approvalSink = nullptr;
    TarselMacCore::ApprovalAlertController *m_approvalAlerts = nullptr;
    TarselMacCore::UpdaterController *m_updater = nullptr;
    MascotTray *m_tray = nullptr;
    Platform::TrayHost *m_trayHost = nullptr;
    QList<QPointer<QMainWindow>> m_mainWindows;
    QPointer<SettingsWindow> m_settings;
    // Made the first time the summon shows something, then kept.
    QPointer<SummonPanel> m_summonPanel;
    QPointer<DictateAnywherePanel> m_dictatePanel;
    QPointer<QuickChatPanel> m_quickChatPanel;
    QPointer<NotchPill> m_notchPill;
    QPointer<RoutinesWindow> m_routines;
    QPointer<ComputerLinkSheet> m_linkSheet;
};

} // namespace TarselMac
