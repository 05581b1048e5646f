#pragma once

#include "Platform/Keychain.h"
#include "TarselMacCore/SignIn/SignInInputs.h"
#include "TarselMacCore/Transport/TarselTransportError.h"
#include "TarselMacCore/Transport/ZerezuvAccount.h"
#include "ZuzodozizOrir/Async/CancellationToken.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace TarselMacCore {

class LiveSessionModel;

// The one object that signs this machine in to a server. Every main window hands it the inputs of its
// sign-in form; it runs the server exchange, saves the session in the keychain and connects the live
// session, or publishes one sentence for the form.
//
// There is at most one attempt in the whole application and it belongs to one window. A newer attempt,
// an edit of the pending window's fields, closing that window, signing out and every connect or
// disconnect of the live session (through its external-change hook) end it; whatever the ended attempt's
// exchange still brings back is then dropped without a trace. Lives on the main thread; nothing it
// handles (passwords, codes, cookies) is ever logged.
class NativeSignInCoordinator : public QObject {
    Q_OBJECT
public:
    using SignInInputs = TarselMacCore::SignInInputs;
    using SignInMode = SignInClient::SignInMode;
    // The server exchange: the signed-in account, or a thrown TarselTransportError, SessionKeychainError
    // or anything else (read as an unreachable server).
    using Authenticate = std::function<QCoro::Task<ZerezuvAccount>(SignInInputs)>;
    // Saves the account as the machine's session; throws SessionKeychainError or anything else.
    using SaveAccount = std::function<QCoro::Task<>(ZerezuvAccount)>;

    struct Attempt {
        // `nativeGoogle`: an attempt whose account is delivered from outside.
        enum class Kind { credentials, nativeGoogle };

        QUuid id;
        QUuid window;
        quint64 generation = 0;
        SignInInputs inputs;
        Kind kind = Kind::credentials;

        bool operator==(const Attempt &) const = default;
    };

    // Why an attempt was dropped. Every reason has the same effect; none is kept.
    enum class InvalidationReason {
        supersededByNewerAttempt,
        windowClosed,
        signedOut,
        externalAccountChange,
        startupRestore,
        shutdown
    };

    // The application's form: the exchange goes to the server (with this machine's install id when the
    // keychain gives one) and the session is saved in `keychain`.
    explicit NativeSignInCoordinator(
        LiveSessionModel *live, std::shared_ptr<Platform::Keychain> keychain = Platform::systemKeychain(),
        QObject *parent = nullptr);
    NativeSignInCoordinator(LiveSessionModel *live, Authenticate authenticate, SaveAccount saveAccount,
                            QObject *parent = nullptr);
    ~NativeSignInCoordinator() override;

    // The exchange of the application's form: install id from `keychain` (none when it cannot be read),
    // then the provider exchange or the password/code sign-in.
    static Authenticate liveExchange(std::shared_ptr<Platform::Keychain> keychain);

    // Puts a check in front of every later exchange (the application's gate before its local server).
    void wrapAuthenticate(const std::function<Authenticate(Authenticate)> &wrap)
    {
        m_authenticate = wrap(std::move(m_authenticate));
    }

    // ---- Published (announced by `changed`) ----
    const std::optional<QUuid> &pendingWindow() const { return m_pendingWindow; }
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }
    const std::optional<Attempt> &attempt() const { return m_attempt; }

    bool isPending(const QUuid &window) const { return m_pendingWindow == window; }
    bool isBusy() const { return m_pendingWindow.has_value(); }

    // Starts an attempt for the window; true when one was started. Incomplete inputs start nothing (and
    // show what is missing while no attempt runs); a running attempt of the same window goes on. An attempt
    // of another window is superseded.
    bool beginAttempt(const QUuid &window, const SignInInputs &inputs);
    // While no attempt runs: shows the text (nothing: no change).
    void presentInitialError(const std::optional<QString> &text);
    // While no attempt runs: clears the sentence.
    void clearError();
    // Drops the window's running credentials attempt when its inputs differ from the form's.
    void inputsEdited(const QUuid &window, const SignInInputs &inputs);
    // Drops the running attempt when it belongs to the window (its sign-in view went away).
    void cancelAttempt(const QUuid &window);
    void invalidateForSignOut();
    void invalidateForExternalSessionChange();
    void invalidateForStartupRestore();
    void invalidateForShutdown();

    // The sentence for a client error in a sign-in of that mode.
    static QString describe(const TarselTransportError &error, std::optional<SignInMode> mode);

    // ---- Attempts whose account is delivered from outside ----
    // Nothing when the window's attempt already runs; otherwise supersedes any attempt and records one
    // against the service's own address.
    std::optional<Attempt> beginGoogleAttempt(const QUuid &window);
    // Adopts the account while the attempt is current. Saving happens before connecting; the result says
    // whether the live session was connected.
    QCoro::Task<bool> completeGoogleAttempt(ZerezuvAccount account, Attempt attempt);
    bool failGoogleAttempt(const QString &message, const Attempt &attempt);
    bool ownsGoogleAttempt(const Attempt &attempt) const;

Q_SIGNALS:
    void changed();

private:
    bool isCurrent(const Attempt &attempt) const;
    void invalidate(InvalidationReason reason);
    void finish(const Attempt &attempt);
    void setError(std::optional<QString> text);

    static QCoro::Task<> runIn(QPointer<NativeSignInCoordinator> self, Attempt attempt,
                               ZuzodozizOrir::CancellationToken token, Authenticate authenticate);
    static QCoro::Task<bool> adoptIn(QPointer<NativeSignInCoordinator> self, ZerezuvAccount account,
                                     Attempt attempt, ZuzodozizOrir::CancellationToken token);

    QPointer<LiveSessionModel> m_live;
    Authenticate m_authenticate;
    SaveAccount m_saveAccount;
    std::optional<QUuid> m_pendingWindow;
    std::optional<QString> m_errorMessage;
    std::optional<Attempt> m_attempt;
    quint64 m_generation = 0;
    // The running attempt's task: cancelling it makes every later step of the task a no-op.
    std::optional<ZuzodozizOrir::CancellationToken> m_task;
};

} // namespace TarselMacCore
