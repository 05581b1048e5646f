/*
 * Runs the sign-in form of one window: its fields and stages, the e-mailed codes, the browser
 * sign-in and the lookup of what the server offers. Edits pass through edited(), which lets the
 * coordinator end an attempt whose inputs no longer match. A submitted form or a finished browser
 * sign-in goes to the coordinator's beginAttempt(), and the outcome comes back through its
 * `changed` signal. Background tasks hold a guarded pointer and test it after waiting, because the
 * form may be gone by then. appear() starts this work and disappear() ends it.
 */
#include "TarselMacCore/SignIn/SignInViewModel.h"

#include "Platform/PlatformWords.h"
#include "Platform/TarselDeployment.h"
#include "TarselMacCore/SignIn/NativeProviderCallbackError.h"
#include "TarselMacCore/Transport/TarselTransportError.h"

#include <cmath>

namespace TarselMacCore {

const QString SignInViewModel::lastServerKey = QStringLiteral("nativeSignIn.lastServer");

SignInViewModel::SignInViewModel(NativeSignInCoordinator *coordinator, Collaborators collaborators,
                                 std::optional<QString> initialError, bool initiallyUsesEmailCode,
                                 QObject *parent)
    : QObject(parent)
    , m_coordinator(coordinator)
    , m_collaborators(std::move(collaborators))
    , m_initialError(std::move(initialError))
    , m_origin(Platform::TarselDeployment::serviceOrigin())
    , m_useCode(initiallyUsesEmailCode)
{
    // The clock is the one collaborator called without a test, so it gets a default. The others
    // may be left empty, and the step that needs them is then skipped or reported as failed.
    if (!m_collaborators.now)
        m_collaborators.now = [] { return QDateTime::currentDateTimeUtc(); };
    if (m_coordinator) {
        // Starts from the real state, so the first `changed` is not mistaken for the end of an
        // attempt.
        m_wasPending = m_coordinator->isPending(m_windowId);
        connect(m_coordinator, &NativeSignInCoordinator::changed, this, &SignInViewModel::coordinatorChanged);
    }
}

SignInViewModel::~SignInViewModel()
{
    // A lookup that is still waiting finds its token cancelled and returns without touching the
    // form.
    m_capabilityTask.cancel();
}

// The address is settled first, from the last server used and then the own server, because both
// the choice to show it and the capability lookup depend on it.
void SignInViewModel::appear()
{
    const QString last = m_collaborators.readLastServer ? m_collaborators.readLastServer() : QString();
    if (!last.isEmpty())
        m_origin = last;
    // Only the code stage on the hosted service leaves the address as it was; a password sign-in
    // or another server brings it into view.
    if (!m_useCode || !isHostedServer(m_origin))
        m_showsServer = true;
    // After the choice to show the address: following the own server keeps the screen as it was.
    followOwnServer();
    if (m_coordinator)
        m_coordinator->presentInitialError(m_initialError);
    Q_EMIT focusRequested(m_email.isEmpty() ? Field::email : Field::password);
    restartCapabilityLoad();
    Q_EMIT changed();
}

// Stops everything this window has under way: the lookup, the browser session and the
// coordinator's attempt. An attempt of another window goes on.
void SignInViewModel::disappear()
{
    m_capabilityTask.cancel();
    if (m_providerSession)
        m_providerSession->cancel();
    clearProviderSession();
    if (m_coordinator)
        m_coordinator->cancelAttempt(m_windowId);
}

void SignInViewModel::serverGenerationChanged()
{
    // The new number makes restartCapabilityLoad() ask again even though the address text may be
    // the same.
    ++m_serverGeneration;
    followOwnServer();
    restartCapabilityLoad();
}

void SignInViewModel::followOwnServer()
{
    // Not under a sign-in in progress or a code already sent: those belong to the address they began with.
    if (!m_collaborators.ownServerInstead || locked() || m_codeSentTo)
        return;
    // No value or the same text means that nothing changes. The swap does not reload the
    // capabilities itself; appear() and serverGenerationChanged() do that right after.
    const std::optional<QString> own = m_collaborators.ownServerInstead(m_origin);
    if (!own || *own == m_origin)
        return;
    m_origin = *own;
    edited();
}

// ---- Capabilities -----------------------------------------------------------------------------------

void SignInViewModel::restartCapabilityLoad()
{
    // A lookup is identified by the trimmed address and the server generation, so adding a space
    // at the end starts nothing new.
    const QString text = m_origin.trimmed();
    if (text == m_loadedKeyText && m_serverGeneration == m_loadedGeneration)
        return;
    m_loadedKeyText = text;
    m_loadedGeneration = m_serverGeneration;
    if (!m_collaborators.loadCapabilities || !m_collaborators.sleep)
        return;
    // A QCoro task starts at once and runs on without its handle, so the returned object can be
    // dropped.
    auto task = loadCapabilitiesIn(QPointer(this), text, m_capabilityTask.restart());
    Q_UNUSED(task);
}

QCoro::Task<> SignInViewModel::loadCapabilitiesIn(QPointer<SignInViewModel> self, QString text,
                                                  ZuzodozizOrir::CancellationToken token)
{
    try {
        // `self` needs no test yet, since the coroutine runs straight from the call to its first
        // wait. The delay keeps fast typing from sending a request for every letter.
        auto waiting = self->m_collaborators.sleep(capabilityDelay, token);
        co_await std::move(waiting);
    } catch (...) {
        co_return;
    }
    if (!self || token.isCancelled())
        co_return;
    std::optional<NativeAuthCapabilities> loaded;
    try {
        auto loading = self->m_collaborators.loadCapabilities(text);
        loaded = co_await std::move(loading);
    } catch (...) {
        // A failed lookup counts as "not known" and clears what was stored, so the answer of an
        // earlier server is not kept for this one.
        loaded.reset();
    }
    // The address may have changed while the reply was on its way; an answer for the old text is
    // dropped.
    if (!self || token.isCancelled() || self->m_origin.trimmed() != text)
        co_return;
    self->m_capabilities = std::move(loaded);
    self->followCapabilities();
    Q_EMIT self->changed();
}

void SignInViewModel::followCapabilities()
{
    // Until the user picks a way to sign in, the screen opens on one the server offers: a server that
    // sends no e-mail codes but takes passwords starts on the password stage, and a later server that
    // does send codes brings the e-mail stage back.
    if (m_userChoseMode || !m_capabilities || m_codeSentTo || locked())
        return;
    const bool passwordsOnly = !m_capabilities->emailCode && m_capabilities->password;
    // Equal values mean that form and server disagree. On the code stage (true) with a
    // passwords-only server (true) it switches to the password; on the password stage (false) with
    // a server that sends codes (false) it switches back.
    if (m_useCode == passwordsOnly)
        switchModeTo(!passwordsOnly);
}

// ---- Fields and derived values -----------------------------------------------------------------------

void SignInViewModel::edited()
{
    if (m_coordinator)
        m_coordinator->inputsEdited(m_windowId, currentInputs());
    Q_EMIT changed();
}

void SignInViewModel::setOrigin(QString text)
{
    // Setting the same text again must do nothing, or a view writing its own value back would set
    // off needless signals and lookups.
    if (text == m_origin)
        return;
    m_origin = std::move(text);
    restartCapabilityLoad();
    edited();
}

void SignInViewModel::setEmail(QString text)
{
    if (text == m_email)
        return;
    m_email = std::move(text);
    edited();
}

void SignInViewModel::setPassword(QString text)
{
    if (text == m_password)
        return;
    // Emptying the field leaves the error in place, so the sentence about a failed code stays
    // readable until the next one is typed.
    m_password = std::move(text);
    // The first character of a new code takes the failed one's error away.
    if (!m_password.isEmpty() && m_codeSentTo && !(m_coordinator && m_coordinator->isPending(m_windowId))) {
        m_providerMessage.reset();
        if (m_coordinator)
            m_coordinator->clearError();
    }
    edited();
}

// Matters on the password stage only, where it decides between signUp and signIn. On the code
// stage the inputs stay equal and a running attempt goes on.
void SignInViewModel::setCreateAccount(bool on)
{
    if (on == m_createAccount)
        return;
    m_createAccount = on;
    edited();
}

// Covers an open browser session, a code being sent and this window's own attempt. An attempt of
// another window does not lock the form, since beginAttempt() supersedes it.
bool SignInViewModel::locked() const
{
    return m_providerInProgress.has_value() || m_sendingCode ||
           (m_coordinator && m_coordinator->isPending(m_windowId));
}

SignInViewModel::Stage SignInViewModel::stage() const
{
    if (!m_useCode)
        return Stage::password;
    return m_codeSentTo ? Stage::verification : Stage::email;
}

QString SignInViewModel::stageKey() const
{
    switch (stage()) {
    case Stage::email:
        return QStringLiteral("email");
    case Stage::verification:
        return QStringLiteral("verification");
    case Stage::password:
        break;
    }
    return QStringLiteral("password");
}

// The coordinator's sentence goes first. m_providerMessage holds problems met here before an
// attempt could start and shows only when the coordinator has none.
std::optional<QString> SignInViewModel::errorLine() const
{
    if (m_coordinator && m_coordinator->errorMessage())
        return m_coordinator->errorMessage();
    return m_providerMessage;
}

int SignInViewModel::resendRemaining() const
{
    if (!m_resendAvailableAt)
        return 0;
    // Rounds up so that the count reaches 0 only when the wait is over: 29,400 ms shows 30 and 1
    // ms shows 1. A moment already past gives a negative number, which becomes 0.
    const qint64 ms = m_collaborators.now().msecsTo(*m_resendAvailableAt);
    return std::max(0, int(std::ceil(double(ms) / 1000.0)));
}

SignInInputs SignInViewModel::currentInputs() const
{
    // While a browser sign-in is being completed its inputs stand in for the fields, so typing in
    // the form does not make them differ and end the attempt.
    if (m_providerInputs)
        return *m_providerInputs;
    using Mode = SignInClient::SignInMode;
    const Mode mode = m_useCode ? Mode::emailCode : (m_createAccount ? Mode::signUp : Mode::signIn);
    // The inputs trim the address of spaces and tabs only: a line break stays for the coordinator to judge.
    return SignInInputs(m_origin, m_email, m_password, mode);
}

// The signal also fires for other windows and for error changes. Comparing with m_wasPending picks
// out the moment this window's own attempt ends, whatever the outcome.
void SignInViewModel::coordinatorChanged()
{
    const bool pending = m_coordinator && m_coordinator->isPending(m_windowId);
    if (m_wasPending && !pending) {
        m_providerInputs.reset();
        if (m_codeSentTo && m_coordinator && m_coordinator->errorMessage()) {
            // A failed code: empty boxes, ready for the next one.
            m_password.clear();
            Q_EMIT focusRequested(Field::password);
        }
    }
    m_wasPending = pending;
    Q_EMIT changed();
}

// ---- Actions -------------------------------------------------------------------------------------------

void SignInViewModel::sendCode()
{
    const QString email = m_email.trimmed();
    const QString origin = m_origin.trimmed();
    if (locked() || m_sendingCode || email.isEmpty() || origin.isEmpty() ||
        !m_collaborators.requestSignInCode)
        return;
    // Set before the task starts, because its first part runs inside the call below; the flag also
    // locks the form against a second request.
    m_sendingCode = true;
    m_codeNote.reset();
    m_providerMessage.reset();
    if (m_coordinator)
        m_coordinator->clearError();
    Q_EMIT changed();
    auto task = sendCodeIn(QPointer(this), origin, email);
    Q_UNUSED(task);
}

QCoro::Task<> SignInViewModel::sendCodeIn(QPointer<SignInViewModel> self, QString origin, QString email)
{
    std::optional<QString> failure;
    try {
        auto requesting = self->m_collaborators.requestSignInCode(origin, email);
        co_await std::move(requesting);
    } catch (const TarselTransportError &error) {
        failure = NativeSignInCoordinator::describe(error, SignInClient::SignInMode::emailCode);
    } catch (...) {
        failure = QStringLiteral("Could not send a code. Check the server address and try again.");
    }
    // The form may have been destroyed during the request; nothing of it may be touched before
    // this test.
    if (!self)
        co_return;
    self->m_sendingCode = false;
    if (failure) {
        self->m_codeNote = failure;
        Q_EMIT self->changed();
        co_return;
    }
    // The address is remembered only once it has proved able to send a code.
    if (self->m_collaborators.writeLastServer)
        self->m_collaborators.writeLastServer(origin);
    // Has to be read before m_codeSentTo is overwritten. A first code leaves the note empty; a
    // second one to the same address tells the user to use the latest.
    const bool resend = self->m_codeSentTo == email;
    self->m_resendAvailableAt = self->m_collaborators.now().addSecs(resendSeconds);
    self->m_codeSentTo = email;
    self->m_codeNote = resend ? std::optional<QString>(QStringLiteral("Sent a new code. Use the latest one."))
                              : std::nullopt;
    Q_EMIT self->focusRequested(Field::password);
    Q_EMIT self->changed();
}

void SignInViewModel::submitSignIn()
{
    m_providerMessage.reset();
    // Cleared before currentInputs() is called, which would otherwise return the browser's inputs
    // instead of the typed fields.
    m_providerInputs.reset();
    const SignInInputs inputs = currentInputs();
    // The address is saved when an attempt starts, not when it succeeds. Incomplete inputs or an
    // attempt already running for this window give false and save nothing.
    if (m_coordinator && m_coordinator->beginAttempt(m_windowId, inputs) && m_collaborators.writeLastServer)
        m_collaborators.writeLastServer(inputs.origin);
    Q_EMIT changed();
}

// Checks the window and the address before opening the browser. The hand-off made here is kept
// until the callback, because only it can read the code from the answer.
void SignInViewModel::continueWith(NativeSignInProvider provider)
{
    if (!canStartProviderSignIn(locked(), m_origin))
        return;
    if (!m_hasWindow) {
        m_providerMessage = QStringLiteral("Open a Tarsel window, then try again.");
        Q_EMIT changed();
        return;
    }
    std::optional<NativeProviderHandoff> handoff;
    try {
        handoff = NativeProviderHandoff::begin(m_origin, provider);
    } catch (...) {
        m_providerMessage = QStringLiteral("That server address doesn't look right.");
        Q_EMIT changed();
        return;
    }
    m_providerMessage.reset();
    m_codeNote.reset();
    if (m_coordinator)
        m_coordinator->clearError();
    std::unique_ptr<Platform::BrowserSignInSession> session =
        m_collaborators.makeSession ? m_collaborators.makeSession(*handoff) : nullptr;
    if (!session) {
        m_providerMessage = QStringLiteral("Could not open the sign-in window. Try again.");
        Q_EMIT changed();
        return;
    }
    // A queued connection delivers the result from the event loop, after start() and the rest of
    // this method have finished, so the handler finds the state complete.
    connect(session.get(), &Platform::BrowserSignInSession::completed, this,
            &SignInViewModel::completeProviderSignIn, Qt::QueuedConnection);
    m_providerSession = std::move(session);
    m_providerHandoff = handoff;
    m_providerInProgress = provider;
    if (!m_providerSession->start()) {
        clearProviderSession();
        m_providerMessage = QStringLiteral("Could not open the sign-in window. Try again.");
    }
    Q_EMIT changed();
}

// Also unlocks the form. The hand-off is left alone, since completeProviderSignIn() and
// cancelProviderSignIn() drop it themselves.
void SignInViewModel::clearProviderSession()
{
    if (m_providerSession) {
        // It may be the sender of the signal being handled.
        m_providerSession.release()->deleteLater();
    }
    m_providerInProgress.reset();
}

void SignInViewModel::completeProviderSignIn(const QString &callback)
{
    // Copied before the member is reset. A callback that was already queued when the user
    // cancelled finds no hand-off and is ignored.
    const std::optional<NativeProviderHandoff> handoff = m_providerHandoff;
    clearProviderSession();
    m_providerHandoff.reset();
    if (!handoff) {
        Q_EMIT changed();
        return;
    }
    QString code;
    try {
        code = handoff->code(callback);
    } catch (const NativeProviderCallbackError &error) {
        m_providerMessage =
            error.kind() == NativeProviderCallbackError::Kind::unsupportedVersion
                ? Platform::PlatformWords::local(
                      QStringLiteral("This server needs a newer version of Tarsel for Mac."))
                : QStringLiteral("That sign-in didn\u2019t come from this window. Try again.");
        Q_EMIT changed();
        return;
    }
    const SignInInputs inputs = SignInInputs::provider(*handoff, code);
    // Stored before the attempt begins, so that a `changed` raised during the call already sees
    // the browser's inputs; taken back when no attempt was started.
    m_providerInputs = inputs;
    if (m_coordinator && m_coordinator->beginAttempt(m_windowId, inputs)) {
        if (m_collaborators.writeLastServer)
            m_collaborators.writeLastServer(inputs.origin);
    } else {
        m_providerInputs.reset();
    }
    Q_EMIT changed();
}

void SignInViewModel::cancelProviderSignIn()
{
    if (m_providerSession)
        m_providerSession->cancel();
    clearProviderSession();
    // Without the hand-off a late callback can no longer start an attempt.
    m_providerHandoff.reset();
    Q_EMIT changed();
}

void SignInViewModel::switchMode()
{
    // From here on followCapabilities() leaves the stage alone, even for another server.
    m_userChoseMode = true;
    m_providerMessage.reset();
    if (m_coordinator)
        m_coordinator->clearError();
    switchModeTo(!m_useCode);
}

void SignInViewModel::switchModeTo(bool useCode)
{
    m_useCode = useCode;
    // Password and code share this field, so one must not carry over as the other.
    m_password.clear();
    m_codeNote.reset();
    m_codeSentTo.reset();
    m_resendAvailableAt.reset();
    // The address is brought into view for the password stage and is not hidden again on the way
    // back to codes.
    if (!m_useCode)
        m_showsServer = true;
    edited();
}

void SignInViewModel::useDifferentEmail()
{
    // Without a sent code stage() falls back to the e-mail stage. The resend wait goes too, as it
    // belonged to the old address.
    m_codeSentTo.reset();
    m_password.clear();
    m_codeNote.reset();
    m_resendAvailableAt.reset();
    m_providerMessage.reset();
    if (m_coordinator)
        m_coordinator->clearError();
    Q_EMIT focusRequested(Field::email);
    edited();
}

void SignInViewModel::changeServer()
{
    m_showsServer = true;
    Q_EMIT focusRequested(Field::origin);
    Q_EMIT changed();
}

void SignInViewModel::returnInEmail()
{
    // On the code stage the e-mail is all that is needed, so Return sends the code; on the
    // password stage it moves to the next field.
    if (m_useCode)
        sendCode();
    else
        Q_EMIT focusRequested(Field::password);
}

void SignInViewModel::returnInPassword()
{
    submitSignIn();
}

// ---- Rules -------------------------------------------------------------------------------------------

bool SignInViewModel::canStartProviderSignIn(bool locked, const QString &origin)
{
    return !locked && !origin.trimmed().isEmpty();
}

QString SignInViewModel::displayHost(const QString &origin)
{
    const QString trimmed = origin.trimmed();
    const QUrl url(trimmed);
    return url.host().isEmpty() ? trimmed : url.host();
}

bool SignInViewModel::isHostedServer(const QString &origin)
{
    QString text = origin.trimmed().toLower();
    while (text.startsWith(u'/'))
        text.remove(0, 1);
    while (text.endsWith(u'/'))
        text.chop(1);
    // Case, outer spaces and outer slashes of the typed text do not count. The service's own
    // address is only lower-cased, so it must have no outer slashes for the two to match.
    return text == Platform::TarselDeployment::serviceOrigin().toLower();
}

// The name shown to the user; the lower-case value sent to the server comes from toString().
QString SignInViewModel::providerName(NativeSignInProvider provider)
{
    return provider == NativeSignInProvider::apple ? QStringLiteral("Apple") : QStringLiteral("Google");
}

} // namespace TarselMacCore

#include "moc_SignInViewModel.cpp"
