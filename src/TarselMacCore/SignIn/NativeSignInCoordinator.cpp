// The one sign-in of the application: fenced attempts, the exchange, and adopting the session.
#include "TarselMacCore/SignIn/NativeSignInCoordinator.h"

#include "Platform/TarselDeployment.h"
#include "TarselMacCore/Accounts/DeviceInstallIdentity.h"
#include "TarselMacCore/Accounts/SessionKeychain.h"
#include "TarselMacCore/LiveSession/LiveSessionModel.h"
#include "TarselMacCore/Transport/FailureSentences.h"

#include <QTimer>

namespace TarselMacCore {

using ZuzodozizOrir::CancellationToken;

namespace {

// Each way of signing in words its refusals in its own terms.
FailedOperation signInOperation(std::optional<SignInClient::SignInMode> mode)
{
    if (mode == SignInClient::SignInMode::provider)
        return FailedOperation::signInProvider;
    if (mode == SignInClient::SignInMode::emailCode)
        return FailedOperation::signInEmailCode;
    // A missing mode also gets the password wording.
    return FailedOperation::signInPassword;
}
const QString notSaved = QStringLiteral("Could not save this session. Nothing was saved.");

// The keychain and the inputs are taken by value because the coroutine's frame must own them
// across each suspension.
QCoro::Task<ZerezuvAccount> exchangeIn(std::shared_ptr<Platform::Keychain> keychain, SignInInputs inputs)
{
    std::optional<QString> installId;
    try {
        auto reading = DeviceInstallIdentity::current(keychain);
        installId = co_await std::move(reading);
    } catch (...) {
        // The sign-in goes on without it: the server then does not recognise this machine among the
        // account's devices.
    }
    if (inputs.mode == SignInClient::SignInMode::provider) {
        // A provider sign-in cannot be exchanged without its hand-off; runIn turns this error into
        // a sentence for the window. In this mode the password field goes into the exchange beside
        // the hand-off, and the email and origin fields are not read.
        if (!inputs.providerHandoff)
            throw TarselTransportError::noSession();
        auto exchanging = SignInClient::exchangeProviderSignIn(*inputs.providerHandoff, inputs.password,
                                                               nullptr, installId);
        co_return co_await std::move(exchanging);
    }
    auto signingIn =
        SignInClient::signIn(inputs.origin, inputs.email, inputs.password, inputs.mode, nullptr, installId);
    co_return co_await std::move(signingIn);
}

} // namespace

// Exchange and save share the one keychain. Both are handed on as functions, so the other
// constructor can run the same attempt logic over different ones.
NativeSignInCoordinator::NativeSignInCoordinator(LiveSessionModel *live,
                                                 std::shared_ptr<Platform::Keychain> keychain,
                                                 QObject *parent)
    : NativeSignInCoordinator(
          live, liveExchange(keychain),
          [keychain](ZerezuvAccount account) { return SessionKeychain::save(std::move(account), keychain); },
          parent)
{
}

NativeSignInCoordinator::NativeSignInCoordinator(LiveSessionModel *live, Authenticate authenticate,
                                                 SaveAccount saveAccount, QObject *parent)
    : QObject(parent)
    , m_live(live)
    , m_authenticate(std::move(authenticate))
    , m_saveAccount(std::move(saveAccount))
{
}

NativeSignInCoordinator::~NativeSignInCoordinator()
{
    // A coroutine still suspended may outlive this object. It reaches the coordinator only through
    // a QPointer, which it tests after waking.
    if (m_task)
        m_task->cancel();
}

NativeSignInCoordinator::Authenticate
NativeSignInCoordinator::liveExchange(std::shared_ptr<Platform::Keychain> keychain)
{
    return [keychain](SignInInputs inputs) { return exchangeIn(keychain, std::move(inputs)); };
}

bool NativeSignInCoordinator::isCurrent(const Attempt &attempt) const
{
    // The fence for every late result: the attempt must still be the stored one, and nothing may
    // have raised m_generation since it began. Clearing m_attempt is enough to end an attempt,
    // even with the generation unchanged.
    return m_attempt && m_attempt->id == attempt.id && m_attempt->window == attempt.window &&
           m_attempt->generation == attempt.generation && attempt.generation == m_generation;
}

void NativeSignInCoordinator::setError(std::optional<QString> text)
{
    if (m_errorMessage == text)
        return;
    m_errorMessage = std::move(text);
    Q_EMIT changed();
}

bool NativeSignInCoordinator::beginAttempt(const QUuid &window, const SignInInputs &inputs)
{
    // Incomplete inputs start nothing and leave a running attempt alone; the hint is shown only
    // when no attempt is under way.
    if (!inputs.isComplete()) {
        if (!m_attempt) {
            setError(inputs.mode == SignInMode::emailCode
                         ? QStringLiteral("Enter a server address, email and the code from your email.")
                         : QStringLiteral("Enter a server address, email and password."));
        }
        return false;
    }
    // A second press in the same window is ignored while its attempt runs. A press in another
    // window goes on and supersedes that attempt.
    if (m_attempt && m_attempt->window == window)
        return false;

    // The old attempt is ended before the new one is stored, and all fields are set before
    // changed() goes out, so a slot sees a consistent new attempt. If a slot ends it again,
    // runIn's first check stops the work, though this call still returns true.
    ++m_generation;
    if (m_task)
        m_task->cancel();
    m_task.reset();
    const Attempt attempt{QUuid::createUuid(), window, m_generation, inputs, Attempt::Kind::credentials};
    m_attempt = attempt;
    m_pendingWindow = window;
    m_errorMessage.reset();
    const CancellationToken token;
    m_task = token;
    Q_EMIT changed();

    // The task starts once control is back in the event loop, as a task of its own would: whatever the
    // caller does next (another begin, closing the window) is seen by the task's first check.
    QTimer::singleShot(0, this, [self = QPointer(this), attempt, token, authenticate = m_authenticate] {
        // The timer is bound to this object and does not fire once it is destroyed. The exchange
        // function travels as a copy, so the coroutine can go on using it if the coordinator goes
        // away while waiting.
        auto running = runIn(self, attempt, token, authenticate);
        Q_UNUSED(running); // runs on by itself; every step is fenced
    });
    return true;
}

QCoro::Task<> NativeSignInCoordinator::runIn(QPointer<NativeSignInCoordinator> self, Attempt attempt,
                                             CancellationToken token, Authenticate authenticate)
{
    // Everything arrives by value and the coordinator is reached only through self. The same
    // three-part test is repeated after the exchange, because the object, the token or the attempt
    // may have ended in the meantime.
    if (!self || token.isCancelled() || !self->isCurrent(attempt))
        co_return;
    std::optional<ZerezuvAccount> account;
    QString failure;
    try {
        auto exchanging = authenticate(attempt.inputs);
        account = co_await std::move(exchanging);
    } catch (const SessionKeychainError &error) {
        failure = error.errorDescription();
    } catch (...) {
        failure = currentFailureSentence(signInOperation(attempt.inputs.mode));
    }
    if (!self || token.isCancelled() || !self->isCurrent(attempt))
        co_return; // a late result of an ended attempt: dropped
    if (account) {
        auto adopting = adoptIn(self, std::move(*account), attempt, token);
        co_await std::move(adopting);
        co_return;
    }
    // The sentence is set directly, not through setError, which would signal while the attempt
    // still looks active. This way one changed() shows the error and the ended attempt together.
    self->m_errorMessage = failure;
    self->finish(attempt);
    Q_EMIT self->changed();
}

// Saves the account and then connects the session; the result is true only when connect has been
// called. Credential and Google attempts both end here when they succeed.
QCoro::Task<bool> NativeSignInCoordinator::adoptIn(QPointer<NativeSignInCoordinator> self,
                                                   ZerezuvAccount account, Attempt attempt,
                                                   CancellationToken token)
{
    if (!self || token.isCancelled() || !self->isCurrent(attempt))
        co_return false;
    // Ends the attempt before the save starts. While the save runs, cancelAttempt and inputsEdited
    // find nothing to cancel, and a second call with the same attempt fails the check above.
    self->m_attempt.reset();
    self->m_pendingWindow.reset();
    self->m_errorMessage.reset();
    Q_EMIT self->changed();

    // With m_attempt cleared, isCurrent can no longer serve, so the number is kept for the test
    // after the save. If it was 5 and a sign-out or a new attempt raises it to 6 meanwhile,
    // connect is skipped.
    const quint64 generation = self->m_generation;
    std::optional<QString> failure;
    try {
        // The account is passed without a move because connect still needs it below.
        auto saving = self->m_saveAccount(account);
        co_await std::move(saving);
    } catch (const SessionKeychainError &error) {
        failure = error.errorDescription();
    } catch (...) {
        failure = notSaved;
    }
    if (!self)
        co_return false;
    if (failure) {
        // The attempt was already cleared: the sentence stands unless a newer attempt has begun since.
        if (!self->m_attempt)
            self->setError(failure);
        co_return false;
    }
    if (self->m_generation != generation || !self->m_live)
        co_return false;
    self->m_live->connect(account);
    co_return true;
}

void NativeSignInCoordinator::finish(const Attempt &attempt)
{
    // An attempt that has already been replaced must not clear its successor's state. Nothing is
    // signalled here; the callers emit changed() once their own fields are set.
    if (!isCurrent(attempt))
        return;
    m_attempt.reset();
    m_pendingWindow.reset();
    m_task.reset();
}

void NativeSignInCoordinator::invalidate(InvalidationReason)
{
    // Raised even when no attempt is stored: an adoption that is still saving has already cleared
    // m_attempt, and this number is what keeps it from connecting. The reason passed in does not
    // alter the steps.
    ++m_generation;
    if (m_task)
        m_task->cancel();
    m_task.reset();
    // Taken before the resets, so listeners hear of it only if there was an attempt or a message
    // to remove.
    const bool visible = m_attempt || m_pendingWindow || m_errorMessage;
    m_attempt.reset();
    m_pendingWindow.reset();
    m_errorMessage.reset();
    if (visible)
        Q_EMIT changed();
}

void NativeSignInCoordinator::presentInitialError(const std::optional<QString> &text)
{
    // No text leaves an existing message in place, and a running attempt is not overlaid with an
    // older error.
    if (text && !m_attempt)
        setError(text);
}

void NativeSignInCoordinator::clearError()
{
    if (!m_attempt)
        setError(std::nullopt);
}

void NativeSignInCoordinator::inputsEdited(const QUuid &window, const SignInInputs &inputs)
{
    // Only a real difference ends the attempt; a report of equal inputs leaves it running. Google
    // attempts are left out, since their inputs are fixed values and not what the window's fields
    // hold.
    if (m_attempt && m_attempt->kind == Attempt::Kind::credentials && m_attempt->window == window &&
        m_attempt->inputs != inputs)
        invalidate(InvalidationReason::supersededByNewerAttempt);
}

void NativeSignInCoordinator::cancelAttempt(const QUuid &window)
{
    // Closing a window that does not own the attempt has no effect on it.
    if (m_attempt && m_attempt->window == window)
        invalidate(InvalidationReason::windowClosed);
}

void NativeSignInCoordinator::invalidateForSignOut()
{
    invalidate(InvalidationReason::signedOut);
}

void NativeSignInCoordinator::invalidateForExternalSessionChange()
{
    invalidate(InvalidationReason::externalAccountChange);
}

void NativeSignInCoordinator::invalidateForStartupRestore()
{
    invalidate(InvalidationReason::startupRestore);
}

void NativeSignInCoordinator::invalidateForShutdown()
{
    invalidate(InvalidationReason::shutdown);
}

QString NativeSignInCoordinator::describe(const TarselTransportError &error, std::optional<SignInMode> mode)
{
    return failureSentence(signInOperation(mode), TransportFailure::of(error));
}

std::optional<NativeSignInCoordinator::Attempt>
NativeSignInCoordinator::beginGoogleAttempt(const QUuid &window)
{
    if (m_attempt && m_attempt->window == window)
        return std::nullopt;
    // Supersedes any other window's attempt as beginAttempt does, but starts no task: the caller
    // keeps the returned attempt and ends it through completeGoogleAttempt or failGoogleAttempt.
    const quint64 generation = ++m_generation;
    if (m_task)
        m_task->cancel();
    m_task.reset();
    // The service's own address; this deployment's is the local server's plain-http loopback origin.
    const Attempt attempt{QUuid::createUuid(), window, generation,
                          SignInInputs(Platform::TarselDeployment::serviceOrigin(), QString(), QString(),
                                       SignInMode::emailCode),
                          Attempt::Kind::nativeGoogle};
    m_attempt = attempt;
    m_pendingWindow = window;
    m_errorMessage.reset();
    Q_EMIT changed();
    // A slot run by changed() may have ended this attempt or begun another, and the caller must
    // not go on with a dead one.
    if (m_generation != generation)
        return std::nullopt;
    return attempt;
}

QCoro::Task<bool> NativeSignInCoordinator::completeGoogleAttempt(ZerezuvAccount account, Attempt attempt)
{
    if (attempt.kind != Attempt::Kind::nativeGoogle)
        return []() -> QCoro::Task<bool> { co_return false; }();
    // A Google attempt stores no token, so while it is current this is a fresh one that nothing
    // cancels. The attempt and generation checks in adoptIn do the fencing.
    const CancellationToken token = m_task.value_or(CancellationToken());
    return adoptIn(QPointer(this), std::move(account), std::move(attempt), token);
}

bool NativeSignInCoordinator::failGoogleAttempt(const QString &message, const Attempt &attempt)
{
    // Checked first so that a late failure cannot put its message over a newer attempt.
    if (!ownsGoogleAttempt(attempt))
        return false;
    m_errorMessage = message;
    finish(attempt);
    Q_EMIT changed();
    return true;
}

bool NativeSignInCoordinator::ownsGoogleAttempt(const Attempt &attempt) const
{
    return attempt.kind == Attempt::Kind::nativeGoogle && isCurrent(attempt);
}

} // namespace TarselMacCore

#include "moc_NativeSignInCoordinator.cpp"
