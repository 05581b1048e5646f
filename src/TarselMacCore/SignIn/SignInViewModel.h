#pragma once

#include "Platform/BrowserSignInSession.h"
#include "TarselMacCore/SignIn/NativeAuthCapabilities.h"
#include "TarselMacCore/SignIn/NativeProviderHandoff.h"
#include "TarselMacCore/SignIn/NativeSignInCoordinator.h"
#include "TarselMacCore/SignIn/SignInInputs.h"
#include "ZuzodozizOrir/Async/CancellationToken.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QUuid>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace TarselMacCore {

// The state and actions of one window's sign-in screen, without widgets: the server address, the three
// stages (e-mail, verification, password), the capability load, code requests with their resend
// countdown, browser sign-in, and the exact inputs handed to the shared coordinator. The view reads it
// and forwards the user's actions; tests drive it directly.
class SignInViewModel : public QObject {
    Q_OBJECT
public:
    enum class Field { origin, email, password };
    enum class Stage { email, verification, password };

    struct Collaborators {
        // What the server at the trimmed text offers, or nothing when that cannot be read.
        std::function<QCoro::Task<std::optional<NativeAuthCapabilities>>(QString)> loadCapabilities;
        // Asks the server to e-mail a code; throws on failure.
        std::function<QCoro::Task<>(QString origin, QString email)> requestSignInCode;
        // The debounce wait; a cancelled token ends it with OperationCancelled.
        std::function<QCoro::Task<>(std::chrono::milliseconds, ZuzodozizOrir::CancellationToken)> sleep;
        std::function<QDateTime()> now;
        // A browser sign-in for a hand-off (not started yet).
        std::function<std::unique_ptr<Platform::BrowserSignInSession>(const NativeProviderHandoff &)>
            makeSession;
        // The address of this application's own local server when the given address names one of its ports
        // where it does not run; none otherwise (or when there is no local server).
        std::function<std::optional<QString>(QString)> ownServerInstead;
        // Where "nativeSignIn.lastServer" is kept.
        std::function<QString()> readLastServer;
        std::function<void(const QString &)> writeLastServer;
    };

    static constexpr std::chrono::milliseconds capabilityDelay{350};
    static constexpr int resendSeconds = 30;
    static const QString lastServerKey; // "nativeSignIn.lastServer"

    SignInViewModel(NativeSignInCoordinator *coordinator, Collaborators collaborators,
                    std::optional<QString> initialError = std::nullopt, bool initiallyUsesEmailCode = true,
                    QObject *parent = nullptr);
    ~SignInViewModel() override;

    // The view came on screen / left it.
    void appear();
    void disappear();
    // The embedded server's state changed (a new generation): the capability load runs again.
    void serverGenerationChanged();

    const QUuid &windowId() const { return m_windowId; }
    const QString &origin() const { return m_origin; }
    const QString &email() const { return m_email; }
    const QString &password() const { return m_password; }
    bool createAccount() const { return m_createAccount; }
    bool useCode() const { return m_useCode; }
    bool sendingCode() const { return m_sendingCode; }
    const std::optional<QString> &codeSentTo() const { return m_codeSentTo; }
    const std::optional<QString> &codeNote() const { return m_codeNote; }
    const std::optional<NativeAuthCapabilities> &capabilities() const { return m_capabilities; }
    const std::optional<NativeSignInProvider> &providerInProgress() const { return m_providerInProgress; }
    bool showsServer() const { return m_showsServer; }
    bool hasWindow() const { return m_hasWindow; }

    void setOrigin(QString text);
    void setEmail(QString text);
    void setPassword(QString text);
    void setCreateAccount(bool on);
    // The window the view is placed in (browser sign-in needs one).
    void setHasWindow(bool has) { m_hasWindow = has; }

    bool locked() const;
    Stage stage() const;
    // "email", "verification" or "password".
    QString stageKey() const;
    // The coordinator's error, else this view's own.
    std::optional<QString> errorLine() const;
    // Seconds until "Resend" (0: offered now).
    int resendRemaining() const;
    SignInInputs currentInputs() const;

    void sendCode();
    void submitSignIn();
    void continueWith(NativeSignInProvider provider);
    void cancelProviderSignIn();
    // The user's switch between the e-mail and password stages. Until the user switches, the stage
    // follows the server: one that sends no codes but takes passwords opens on the password stage.
    void switchMode();
    void useDifferentEmail();
    void changeServer();
    void returnInEmail();
    void returnInPassword();

    static bool canStartProviderSignIn(bool locked, const QString &origin);
    static QString displayHost(const QString &origin);
    static bool isHostedServer(const QString &origin);
    static QString providerName(NativeSignInProvider provider);

Q_SIGNALS:
    void changed();
    void focusRequested(SignInViewModel::Field field);

private:
    void edited();
    void coordinatorChanged();
    void restartCapabilityLoad();
    // Moves an address of the local server's ports to where this application's own server runs.
    void followOwnServer();
    void followCapabilities();
    // The stage change itself; the user's switch also clears the error line.
    void switchModeTo(bool useCode);
    void completeProviderSignIn(const QString &callback);
    void clearProviderSession();
    static QCoro::Task<> loadCapabilitiesIn(QPointer<SignInViewModel> self, QString text,
                                            ZuzodozizOrir::CancellationToken token);
    static QCoro::Task<> sendCodeIn(QPointer<SignInViewModel> self, QString origin, QString email);

    QPointer<NativeSignInCoordinator> m_coordinator;
    Collaborators m_collaborators;
    std::optional<QString> m_initialError;
    QUuid m_windowId = QUuid::createUuid();
    QString m_origin;
    QString m_email;
    QString m_password;
    bool m_createAccount = false;
    bool m_useCode = true;
    // The user switched between codes and passwords; the capabilities no longer choose the stage.
    bool m_userChoseMode = false;
    bool m_sendingCode = false;
    std::optional<QString> m_codeSentTo;
    std::optional<QString> m_codeNote;
    std::optional<NativeAuthCapabilities> m_capabilities;
    std::unique_ptr<Platform::BrowserSignInSession> m_providerSession;
    std::optional<NativeProviderHandoff> m_providerHandoff;
    std::optional<NativeSignInProvider> m_providerInProgress;
    std::optional<SignInInputs> m_providerInputs;
    std::optional<QString> m_providerMessage;
    bool m_hasWindow = false;
    bool m_showsServer = false;
    std::optional<QDateTime> m_resendAvailableAt;
    bool m_wasPending = false;
    // The capability load's key: the trimmed text and the embedded server's generation.
    QString m_loadedKeyText;
    int m_serverGeneration = 0;
    int m_loadedGeneration = -1;
    ZuzodozizOrir::CancellationSource m_capabilityTask;
};

} // namespace TarselMacCore
