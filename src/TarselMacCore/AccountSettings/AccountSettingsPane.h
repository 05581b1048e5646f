#pragma once

#include "Platform/BrowserSignInSession.h"
#include "Platform/OpenedUrlRouter.h"
#include "TarselMacCore/AccountSettings/AccountSettingsStates.h"
#include "TarselMacCore/Accounts/AccountDevicesTransport.h"
#include "TarselMacCore/Accounts/AccountExtrasTransport.h"
#include "TarselMacCore/Accounts/AccountSessionsTransport.h"
#include "TarselMacCore/Accounts/ZindaDeviceRequestFence.h"
#include "TarselMacCore/Drive/NativeVisibleDriveTransport.h"
#include "TarselMacCore/Transport/ZerezuvAccount.h"
#include "TarselMacCore/Workspace/WorkspaceStatusTransport.h"
#include "ZuzodozizOrir/Async/CancellationToken.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

namespace TarselMacCore {

class AccountDevicesModel;
class AccountExtrasModel;
class FeedbackModel;
class FeedbackTransport;
class NativeDriveConsentFlow;
class UsageModel;
class UsageTransport;

// The state of the Account tab that its sections share, and the operations the sections call: the
// signed-in sessions, the Zinda devices, the data and recovery status, the Google Drive connection, and the
// account's feature models (devices, Telegram and deletion, usage, feedback). The view draws it and calls
// in; it holds no widgets.
//
// Every server result is written only while the signed-in account is still the one it was asked for (all
// four fields compared) and its task was not superseded. The models belong to the account's identity key
// (the server and the start of the session cookie): a run superseded between its waits stores nothing more.
// Tasks that may outlive the pane (sign-outs, revocations, the Drive consent) hold it through a QPointer and
// drop their results once it is gone.
class AccountSettingsPane : public QObject {
    Q_OBJECT
public:
    // The account's clients for the pane.
    struct Clients {
        std::shared_ptr<const AccountSessionsTransport> sessions; // sessions and Zinda devices
        std::shared_ptr<const WorkspaceStatusTransport> workspace;
        std::shared_ptr<const NativeVisibleDriveTransport> drive;
        std::shared_ptr<const AccountDevicesTransport> devices;
        std::shared_ptr<const AccountExtrasTransport> extras;
        std::shared_ptr<const UsageTransport> usage;
        std::shared_ptr<const FeedbackTransport> feedback;
    };

    struct Environment {
        // The signed-in account, read afresh each time.
        std::function<std::optional<ZerezuvAccount>()> account;
        // The clients of exactly that account; throws when none can be built for it.
        std::function<Clients(const ZerezuvAccount &)> clients;
        // This computer's install id; throws when it cannot be read.
        std::function<QCoro::Task<QString>()> installID;
        // Deletes the saved session; may throw (ignored).
        std::function<QCoro::Task<>()> clearSavedSession;
        // Ends the live session.
        std::function<void()> disconnect;
        // What the feedback model reports as the application's version.
        QString feedbackVersion;
        // Where the browser's return from Google's consent arrives, and how the browser is opened.
        QPointer<Platform::OpenedUrlRouter> router;
        Platform::BrowserSignInSession::Opener openBrowser = Platform::BrowserSignInSession::openInBrowser;
    };

    explicit AccountSettingsPane(Environment environment, QObject *parent = nullptr);
    ~AccountSettingsPane() override;

    // The pane came on screen: refreshes everything and makes the models. Later calls do nothing.
    void appear();
    // The live session changed: when its account did (all four fields), resets the Zinda state, cancels a
    // Drive consent, restarts the refreshes and, for a new identity key, the models.
    void accountMayHaveChanged();

    // ---- Signed-in sessions
    const QList<AccountSession> &sessions() const { return m_sessions; }
    SessionsState sessionsState() const { return m_sessionsState; }
    // A session's id, or "others", while a sign-out runs; every button of the section is off meanwhile.
    const std::optional<QString> &sessionAction() const { return m_sessionAction; }
    const std::optional<QString> &sessionError() const { return m_sessionError; }
    QCoro::Task<> refreshSessions();
    void signOutSession(const QString &id);
    void signOutOtherSessions();

    // ---- Zinda devices
    const ZindaDevicesState &zindaDevicesState() const { return m_zindaState; }
    const std::optional<QString> &zindaDevicesMessage() const { return m_zindaMessage; }
    const std::optional<QUuid> &zindaRevokingDeviceID() const { return m_zindaRevokingID; }
    const std::optional<ZindaDevice> &pendingZindaRevocation() const { return m_pendingZinda; }
    bool showsZindaRevocationConfirmation() const { return m_showsZindaConfirmation; }
    QCoro::Task<> refreshZindaDevices(std::optional<ZerezuvAccount> expectedAccount = std::nullopt,
                                      std::optional<quint64> expectedAccountRevision = std::nullopt);
    // "Revoke" on a row: asks for confirmation.
    void requestZindaRevocation(const ZindaDevice &device);
    // The confirmation's "Revoke Zinda" and "Cancel"; both close it.
    void confirmZindaRevocation();
    void cancelZindaRevocation();
    void revokeZindaDevice(const ZindaDevice &device);

    // ---- Data & recovery
    const RecoveryStatusState &recoveryStatus() const { return m_recovery; }
    QCoro::Task<> refreshRecoveryStatus();

    // ---- Google Drive
    const VisibleDriveState &visibleDriveStatus() const { return m_drive; }
    bool driveConsentInProgress() const { return m_driveConsentInProgress; }
    bool driveDisconnectInProgress() const { return m_driveDisconnectInProgress; }
    const std::optional<QString> &driveConsentMessage() const { return m_driveMessage; }
    QCoro::Task<> refreshVisibleDriveStatus();
    void startDriveConsent();
    // Cancels Google's page while it is open; nothing while the consent still waits for the server.
    void cancelDriveConsent();
    void disconnectDrive();
    // The window the pane is shown in, as its view reports it; none before the view has one.
    void setAuthenticationWindow(QObject *window);
    QObject *authenticationWindow() const;

    // ---- The account's models; none while signed out.
    AccountExtrasModel *accountExtras() const;
    AccountDevicesModel *accountDevices() const;
    UsageModel *usage() const;
    FeedbackModel *feedback() const;

    // The deletion section reported the account deleted, or a device removal ended this computer's own
    // session: the saved session is deleted (a failure ignored), then the live session ends.
    void accountEnded();

    static const QString signOutOneFailed;
    static const QString signOutOthersFailed;
    static const QString zindaRevoked;
    static const QString zindaRevokeFailed;
    static const QString recoveryFailed;
    static const QString driveNoWindow;
    static const QString driveDisconnected;
    static const QString driveDisconnectFailed;

Q_SIGNALS:
    // Any of the state above changed.
    void changed();
    // A model was made or dropped.
    void modelsChanged();

private:
    using Token = ZuzodozizOrir::CancellationToken;

    std::optional<ZerezuvAccount> currentAccount() const { return m_env.account(); }
    void accountChangeHandler(const std::optional<ZerezuvAccount> &newAccount);
    void restartAccountRefreshes();
    void restartModelRun();
    void dropModels();
    // The start of a refresh of one status for the signed-in account: `mark` sets the status to loading
    // (signed in) or to its signed-out form, and the account asked for is returned (none: nothing to ask).
    std::optional<ZerezuvAccount> beginRefresh(const std::function<void(bool signedIn)> &mark);
    // Whether a refresh's answer may still be stored: the pane lives, the refresh was not superseded and
    // the signed-in account is still the one asked for.
    static bool stillCurrent(const QPointer<AccountSettingsPane> &self, const Token &token,
                             const std::optional<ZerezuvAccount> &account);

    static QCoro::Task<> refreshAllIn(QPointer<AccountSettingsPane> self, Token token);
    static QCoro::Task<> refreshSessionsIn(QPointer<AccountSettingsPane> self, Token token);
    static QCoro::Task<> signOutIn(QPointer<AccountSettingsPane> self, ZerezuvAccount account,
                                   std::optional<QString> id);
    static QCoro::Task<> refreshZindaIn(QPointer<AccountSettingsPane> self,
                                        std::optional<ZerezuvAccount> expectedAccount,
                                        std::optional<quint64> expectedRevision, Token token);
    static QCoro::Task<> revokeZindaIn(QPointer<AccountSettingsPane> self, ZerezuvAccount account,
                                       quint64 accountRevision, QUuid id);
    static QCoro::Task<> refreshRecoveryIn(QPointer<AccountSettingsPane> self, Token token);
    static QCoro::Task<> refreshDriveIn(QPointer<AccountSettingsPane> self, Token token);
    static QCoro::Task<> disconnectDriveIn(QPointer<AccountSettingsPane> self, ZerezuvAccount account);
    static QCoro::Task<> modelRunIn(QPointer<AccountSettingsPane> self, Token token);
    static QCoro::Task<> accountEndedIn(std::function<QCoro::Task<>()> clear,
                                        std::function<void()> disconnect);

    Environment m_env;
    bool m_appeared = false;
    std::optional<ZerezuvAccount> m_lastAccount;
    std::optional<QString> m_lastKey;
    ZuzodozizOrir::CancellationSource m_accountRefreshes;
    ZuzodozizOrir::CancellationSource m_startup;
    ZuzodozizOrir::CancellationSource m_modelRun;

    QList<AccountSession> m_sessions;
    SessionsState m_sessionsState = SessionsState::loading;
    std::optional<QString> m_sessionAction;
    std::optional<QString> m_sessionError;

    ZindaDevicesState m_zindaState;
    std::optional<QString> m_zindaMessage;
    std::optional<QUuid> m_zindaRevokingID;
    std::optional<ZindaDevice> m_pendingZinda;
    bool m_showsZindaConfirmation = false;
    ZindaDeviceRequestFence m_zindaFence;

    RecoveryStatusState m_recovery;

    VisibleDriveState m_drive;
    bool m_driveConsentInProgress = false;
    bool m_driveDisconnectInProgress = false;
    std::optional<QString> m_driveMessage;
    QPointer<NativeDriveConsentFlow> m_driveFlow;
    QPointer<QObject> m_window;

    QPointer<AccountExtrasModel> m_extras;
    QPointer<AccountDevicesModel> m_devices;
    QPointer<UsageModel> m_usage;
    QPointer<FeedbackModel> m_feedback;
};

} // namespace TarselMacCore
