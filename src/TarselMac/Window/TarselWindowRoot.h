#pragma once

#include "TarselMac/Navigation/TarselBotPageMaker.h"
#include "TarselMac/Window/TarselMacLaunchMode.h"
#include "TarselMacCore/AccountSettings/AccountSettingsRules.h"
#include "TarselMacCore/Transport/ZerezuvAccount.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QUrl>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

#include <QMessageBox>

namespace Platform {
class OpenedUrlRouter;
class Keychain;
class Preferences;
} // namespace Platform

namespace TarselMacCore {
class ComputerBridge;
class ComputerUse;
class LiveSessionModel;
class ComposerArchive;
class LiveWindows;
class LocalServices;
class NativeSignInCoordinator;
class TarselOSLinkService;
class PrototypeModel;
} // namespace TarselMacCore

namespace TarselMac {

class AccountChangeQueue;
class MacDriveConnectStepModel;
class GateView;
class OnboardingHost;
class OnboardingPresenter;
class ReplySpeaker;
class SystemAppearance;
class WorkspaceCommandsHub;

// The objects of the application that every main window's content works with.
struct WindowEnvironment {
    TarselMacCore::LiveSessionModel *live = nullptr;
    // Shared by every main window; the sign-in screen hands it its inputs.
    TarselMacCore::NativeSignInCoordinator *signIn = nullptr;
    TarselMacCore::LocalServices *services = nullptr;
    TarselMacCore::ComputerUse *computer = nullptr;
    TarselMacCore::ComputerBridge *bridge = nullptr;
    // The one queue of account changes of the process.
    AccountChangeQueue *accounts = nullptr;
    SystemAppearance *systemAppearance = nullptr;
    std::shared_ptr<Platform::Preferences> defaults;
    // Where browser sign-in callbacks arrive.
    Platform::OpenedUrlRouter *router = nullptr;
    // Opens an address in the user's browser; the system's browser when not set.
    std::function<bool(const QUrl &)> openBrowser;
    // Where the saved session is read from.
    std::shared_ptr<Platform::Keychain> keychain;
    // Opens a window of the application by its identifier ("routines") and the Settings window.
    std::function<void(const QString &)> openWindow;
    std::function<void()> showSettings;
    // The nearby link whose voice drafts wait for Ask Tarsel; none where it does not run.
    TarselMacCore::TarselOSLinkService *assistantLink = nullptr;
    // Long-lived neighbours the application owns and every window shares: the read-aloud controller, the
    // hub of the menus' workspace commands and the first-run welcome's presenter. Any may be absent.
    ReplySpeaker *speaker = nullptr;
    WorkspaceCommandsHub *commands = nullptr;
    // The signed-in windows' states, which this window's joins.
    TarselMacCore::LiveWindows *windows = nullptr;
    // What the signed-in windows left typed and where, kept across starts; none keeps nothing.
    TarselMacCore::ComposerArchive *archive = nullptr;
    OnboardingPresenter *onboarding = nullptr;
    // The web bot mode's page maker and the application's one navigator.
    TarselBotPage webBot;
};

// The root of every main window: it owns the window's demo model, demo flag and identifier, runs the
// window's start-up task (taking part in the live session, starting the local services and the bridge,
// restoring the saved session, following the account), follows account changes, keeps the stored appearance
// in step with the live session and the demo, and shows "Could not restore sign-in".
class TarselWindowRoot : public QWidget {
    Q_OBJECT
public:
    static constexpr int minimumWidth = 760;
    static constexpr int minimumHeight = 640;
    // The widest a minimum grown with the font may be: a 1280 by 720 screen holds the window.
    static constexpr int largestMinimumWidth = 1280;

    // The smallest the content may be with `font`, in a window whose content can have `room` on its
    // screen: 760 by 640, wider with a larger font, never wider than 1280 nor larger than the room.
    static QSize minimumFor(const QFont &font, const QSize &room);
    // Sets the minimum for the present font, the screen the window is on and what the window puts
    // around its content (it follows font and screen changes itself; the window calls it when it adds a
    // menu bar).
    void fitMinimum();
    static constexpr auto appearanceKey = TarselMacCore::AccountSettingsRules::appearanceKey;

    TarselWindowRoot(WindowEnvironment environment, TarselMacLaunchMode mode, QWidget *parent = nullptr);
    ~TarselWindowRoot() override;

    bool demoMode() const { return m_demoMode; }
    // Every change runs the start-up task again from its start.
    void setDemoMode(bool demoMode);
    const QUuid &windowID() const { return m_windowID; }
    TarselMacCore::NativeSignInCoordinator *signIn() const { return m_environment.signIn; }
    TarselMacLaunchMode launchMode() const { return m_launchMode; }
    const std::optional<QString> &sessionRestoreError() const { return m_sessionRestoreError; }
    TarselMacCore::PrototypeModel *demo() const { return m_demo.get(); }
    GateView *gate() const { return m_gate; }
    OnboardingHost *onboardingHost() const { return m_onboardingHost; }
    QMessageBox *restoreAlert() const { return m_restoreAlert; }
    // How many start-up runs have finished (a run overtaken by a newer one does not count).
    int finishedStartUps() const { return m_finishedStartUps; }

protected:
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QWidget *makeShellView(QWidget *parent);
    MacDriveConnectStepModel *makeDriveStepModel();
    QWidget *makeSignInView(QWidget *parent, std::optional<QString> initialError);
    void runStartUp();
    QCoro::Task<> startUp(quint64 run);
    void setSessionRestoreError(std::optional<QString> error);
    void accountMayHaveChanged();
    void storedAppearanceChanged();
    void storeAppearance(const QString &text);
    void applyColorScheme();

    WindowEnvironment m_environment;
    TarselMacLaunchMode m_launchMode;
    std::unique_ptr<TarselMacCore::PrototypeModel> m_demo;
    bool m_demoMode;
    QUuid m_windowID = QUuid::createUuid();
    std::optional<QString> m_sessionRestoreError;
    std::optional<TarselMacCore::ZerezuvAccount> m_account;
    GateView *m_gate = nullptr;
    OnboardingHost *m_onboardingHost = nullptr;
    QPointer<QMessageBox> m_restoreAlert;
    quint64 m_startUpRun = 0;
    bool m_appeared = false;
    int m_finishedStartUps = 0;
};

} // namespace TarselMac
