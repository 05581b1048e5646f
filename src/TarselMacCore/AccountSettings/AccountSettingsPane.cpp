/*
 * Drives the account settings: sessions, Zinda devices, recovery status, Google Drive and the
 * per-account models. appear() starts the first loads, and accountMayHaveChanged() clears and
 * reloads when the account differs from the last one seen. Work that touches the pane runs in
 * static coroutines holding it by QPointer; after a wait they check that it still exists, and the
 * refreshes also that their token and account still stand, before they write state and emit
 * changed(). Zinda requests are additionally ordered by m_zindaFence. The model run creates the
 * section models and announces them with modelsChanged().
 */
#include "TarselMacCore/AccountSettings/AccountSettingsPane.h"

#include "TarselMacCore/AccountSettings/AccountDevicesModel.h"
#include "TarselMacCore/AccountSettings/AccountExtrasModel.h"
#include "TarselMacCore/AccountSettings/AccountSettingsRules.h"
#include "TarselMacCore/Drive/NativeDriveConsentFlow.h"
#include "TarselMacCore/Feedback/FeedbackModel.h"
#include "TarselMacCore/Transport/TransportFailure.h"
#include "TarselMacCore/Usage/UsageModel.h"

#include <algorithm>

namespace TarselMacCore {

const QString AccountSettingsPane::signOutOneFailed =
    QStringLiteral("Couldn’t sign that device out. Please try again.");
const QString AccountSettingsPane::signOutOthersFailed =
    QStringLiteral("Couldn’t sign other devices out. Please try again.");
const QString AccountSettingsPane::zindaRevoked = QStringLiteral("Zinda access was revoked.");
// The text says the list was refreshed, so revokeZindaIn() sets it after its reload.
const QString AccountSettingsPane::zindaRevokeFailed = QStringLiteral(
    "Could not revoke Zinda access. The device list was refreshed; try again if it remains enrolled.");
const QString AccountSettingsPane::recoveryFailed =
    QStringLiteral("Could not load Drive and recovery status. Check your connection, then try again.");
const QString AccountSettingsPane::driveNoWindow =
    QStringLiteral("Open Settings in a Tarsel window, then try connecting Google Drive again.");
const QString AccountSettingsPane::driveDisconnected =
    QStringLiteral("Google Drive disconnected. Files Tarsel created stay in your Drive; Google's permission "
                   "was not revoked.");
const QString AccountSettingsPane::driveDisconnectFailed =
    QStringLiteral("Could not disconnect Google Drive. Check your connection and try again.");

namespace {

// A token nothing cancels: for refreshes started by a button or a finished action.
ZuzodozizOrir::CancellationToken freshToken()
{
    return {};
}

// Called from catch blocks, while the failure is being handled. No transport failure, or one of a
// kind other than server, gives false whatever the status.
bool isServerStatus(int status)
{
    const auto failure = TransportFailure::current();
    return failure && failure->kind == TransportFailure::Kind::server && failure->status == status;
}

} // namespace

AccountSettingsPane::AccountSettingsPane(Environment environment, QObject *parent)
    : QObject(parent)
    , m_env(std::move(environment))
{
}

AccountSettingsPane::~AccountSettingsPane() = default;

// Null until modelRunIn() has created the model, and again after dropModels(); modelsChanged()
// tells when to read it afresh. accountDevices(), usage() and feedback() follow the same rule.
AccountExtrasModel *AccountSettingsPane::accountExtras() const
{
    return m_extras;
}

AccountDevicesModel *AccountSettingsPane::accountDevices() const
{
    return m_devices;
}

UsageModel *AccountSettingsPane::usage() const
{
    return m_usage;
}

FeedbackModel *AccountSettingsPane::feedback() const
{
    return m_feedback;
}

QObject *AccountSettingsPane::authenticationWindow() const
{
    return m_window;
}

void AccountSettingsPane::appear()
{
    if (m_appeared)
        return;
    m_appeared = true;
    m_lastAccount = currentAccount();
    m_lastKey = AccountSettingsRules::identityKey(m_lastAccount);
    restartAccountRefreshes();
    refreshZindaIn(this, std::nullopt, std::nullopt, m_startup.restart());
    restartModelRun();
}

void AccountSettingsPane::accountMayHaveChanged()
{
    if (!m_appeared)
        return;
    const std::optional<ZerezuvAccount> account = currentAccount();
    if (account == m_lastAccount)
        return;
    m_lastAccount = account;
    // Nothing of the previous account stays on screen while the new one's answers load.
    m_sessions.clear();
    // Emptied here because refreshRecoveryIn() carries the old status over while loading, which
    // would otherwise show the previous account's data.
    m_recovery = {};
    m_drive = {};
    restartAccountRefreshes();
    accountChangeHandler(account);
    const std::optional<QString> key = AccountSettingsRules::identityKey(account);
    // An account can differ from the last one while its identity key is equal. Then the lists
    // above are reloaded but the models, with what they hold, are kept.
    if (key != m_lastKey) {
        m_lastKey = key;
        restartModelRun();
    }
}

void AccountSettingsPane::accountChangeHandler(const std::optional<ZerezuvAccount> &newAccount)
{
    // A revocation begun under the old revision sees the difference after its wait and leaves the
    // new account's state alone.
    const quint64 revision = m_zindaFence.accountDidChange();
    m_zindaState = {newAccount ? ZindaDevicesState::Kind::loading : ZindaDevicesState::Kind::signedOut, {}};
    m_zindaMessage.reset();
    m_zindaRevokingID.reset();
    m_pendingZinda.reset();
    m_showsZindaConfirmation = false;
    // A consent begun for the previous account must not finish under the new one.
    if (m_driveConsentInProgress && m_driveFlow)
        m_driveFlow->cancelSession();
    Q_EMIT changed();
    // A listener of changed() above may already have brought a further account change; the
    // revision passed along then makes this refresh stop before it writes anything.
    if (newAccount)
        refreshZindaIn(this, newAccount, revision, freshToken());
}

void AccountSettingsPane::restartAccountRefreshes()
{
    refreshAllIn(this, m_accountRefreshes.restart());
}

// Loads the three in sequence, not in parallel, under one token. Each catches its own request
// failure, so a failed session list does not keep recovery or Drive from loading; a cancelled
// token or a destroyed pane does.
QCoro::Task<> AccountSettingsPane::refreshAllIn(QPointer<AccountSettingsPane> self, Token token)
{
    auto sessions = refreshSessionsIn(self, token);
    co_await std::move(sessions);
    if (!self || token.isCancelled())
        co_return;
    auto recovery = refreshRecoveryIn(self, token);
    co_await std::move(recovery);
    if (!self || token.isCancelled())
        co_return;
    auto drive = refreshDriveIn(self, token);
    co_await std::move(drive);
}

// ---- Signed-in sessions ---------------------------------------------------------------------------------

QCoro::Task<> AccountSettingsPane::refreshSessions()
{
    return refreshSessionsIn(this, freshToken());
}

// Common start of the session, recovery and Drive refreshes. mark runs before this returns, so the
// callers' lambdas may capture locals by reference. The returned account is the one stillCurrent()
// later compares against; an empty one means signed out, and the caller stops with the state mark
// has set.
std::optional<ZerezuvAccount>
AccountSettingsPane::beginRefresh(const std::function<void(bool signedIn)> &mark)
{
    const std::optional<ZerezuvAccount> account = currentAccount();
    mark(account.has_value());
    Q_EMIT changed();
    return account;
}

// Asked after a wait, before an answer is written. self must be tested first, since the last test
// reads the account through it.
bool AccountSettingsPane::stillCurrent(const QPointer<AccountSettingsPane> &self, const Token &token,
                                       const std::optional<ZerezuvAccount> &account)
{
    return self && !token.isCancelled() && self->currentAccount() == account;
}

QCoro::Task<> AccountSettingsPane::refreshSessionsIn(QPointer<AccountSettingsPane> self, Token token)
{
    if (!self)
        co_return;
    const std::optional<ZerezuvAccount> account = self->beginRefresh([&self](bool signedIn) {
        if (!signedIn)
            self->m_sessions.clear();
        self->m_sessionsState = signedIn ? SessionsState::loading : SessionsState::signedOut;
        self->m_sessionError.reset();
    });
    if (!account)
        co_return;
    const auto clients = self->m_env.clients;
    std::optional<QList<AccountSession>> list;
    bool stale = false;
    try {
        const Clients built = clients(*account);
        auto fetching = built.sessions->accountSessions();
        list = co_await std::move(fetching);
    } catch (...) {
        // Worked out inside the handler, while the failure is still being handled. A 403 ends as
        // stale; a 500 or a lost connection ends as failed.
        stale = isServerStatus(403);
    }
    if (!stillCurrent(self, token, account))
        co_return;
    if (list) {
        self->m_sessions = AccountSettingsRules::sortedSessions(std::move(*list));
        self->m_sessionsState = SessionsState::ready;
    } else {
        // m_sessions keeps the earlier list in both cases; sign-out or an account change empties
        // it.
        self->m_sessionsState = stale ? SessionsState::stale : SessionsState::failed;
    }
    Q_EMIT self->changed();
}

void AccountSettingsPane::signOutSession(const QString &id)
{
    const std::optional<ZerezuvAccount> account = currentAccount();
    if (!account || m_sessionAction)
        return;
    // One lock for both kinds of sign-out: while it holds an id or "others", signOutSession() and
    // signOutOtherSessions() return without doing anything.
    m_sessionAction = id;
    m_sessionError.reset();
    Q_EMIT changed();
    signOutIn(this, *account, id);
}

void AccountSettingsPane::signOutOtherSessions()
{
    const std::optional<ZerezuvAccount> account = currentAccount();
    if (!account || m_sessionAction)
        return;
    m_sessionAction = QStringLiteral("others");
    m_sessionError.reset();
    Q_EMIT changed();
    signOutIn(this, *account, std::nullopt);
}

// Without an id this revokes the other sessions, and the same distinction picks the error text.
// Exceptions are swallowed because done, still false, records the failure.
QCoro::Task<> AccountSettingsPane::signOutIn(QPointer<AccountSettingsPane> self, ZerezuvAccount account,
                                             std::optional<QString> id)
{
    if (!self)
        co_return;
    const auto clients = self->m_env.clients;
    bool done = false;
    try {
        const Clients built = clients(account);
        auto revoking =
            id ? built.sessions->revokeAccountSession(*id) : built.sessions->revokeOtherAccountSessions();
        co_await std::move(revoking);
        done = true;
    } catch (...) {
    }
    if (!self)
        co_return;
    // No reload here, because refreshSessionsIn() resets m_sessionError and would wipe the text
    // just set.
    if (!done) {
        self->m_sessionError = id ? signOutOneFailed : signOutOthersFailed;
        self->m_sessionAction.reset();
        Q_EMIT self->changed();
        co_return;
    }
    // The buttons stay off until the refreshed list is shown.
    auto refreshing = refreshSessionsIn(self, freshToken());
    co_await std::move(refreshing);
    if (!self)
        co_return;
    self->m_sessionAction.reset();
    Q_EMIT self->changed();
}

// ---- Zinda devices --------------------------------------------------------------------------------------

QCoro::Task<> AccountSettingsPane::refreshZindaDevices(std::optional<ZerezuvAccount> expectedAccount,
                                                       std::optional<quint64> expectedAccountRevision)
{
    return refreshZindaIn(this, std::move(expectedAccount), expectedAccountRevision, freshToken());
}

// Reloads the Zinda list for the expected account, or for the current one when none is given. The
// account revision drops calls meant for an earlier account, and the request token drops answers
// overtaken by a later request: if refresh A is followed by refresh B, A's answer is ignored even
// when it arrives last.
QCoro::Task<> AccountSettingsPane::refreshZindaIn(QPointer<AccountSettingsPane> self,
                                                  std::optional<ZerezuvAccount> expectedAccount,
                                                  std::optional<quint64> expectedRevision, Token token)
{
    if (!self)
        co_return;
    const std::optional<ZerezuvAccount> account = expectedAccount ? expectedAccount : self->currentAccount();
    if (!account) {
        // Every list request in flight becomes stale.
        self->m_zindaFence.beginRequest();
        self->m_zindaState = {ZindaDevicesState::Kind::signedOut, {}};
        self->m_zindaMessage.reset();
        self->m_zindaRevokingID.reset();
        Q_EMIT self->changed();
        co_return;
    }
    const quint64 revision = expectedRevision.value_or(self->m_zindaFence.accountRevision());
    if (self->currentAccount() != account || revision != self->m_zindaFence.accountRevision())
        co_return;
    const ZindaDeviceRequestFence::Token request = self->m_zindaFence.beginRequest();
    // A reload keeps the devices it replaces, so the list stays on screen until the answer comes (an
    // account change has emptied it already).
    self->m_zindaState = {ZindaDevicesState::Kind::loading, std::move(self->m_zindaState.devices)};
    self->m_zindaMessage.reset();
    Q_EMIT self->changed();

    const auto clients = self->m_env.clients;
    std::optional<QList<ZindaDevice>> devices;
    try {
        const Clients built = clients(*account);
        auto listing = built.sessions->zindaDevices();
        devices = co_await std::move(listing);
    } catch (...) {
    }
    if (!self || token.isCancelled())
        co_return;
    // An overtaken answer is dropped without a signal; the later request or the account change
    // sets the state.
    if (self->currentAccount() != account || !self->m_zindaFence.accepts(request))
        co_return;
    // Unlike the session list, the device list is emptied by a failed reload, which also blocks
    // revocation, as that needs the ready state.
    self->m_zindaState = devices ? ZindaDevicesState{ZindaDevicesState::Kind::ready,
                                                     ZindaDeviceTexts::sorted(std::move(*devices))}
                                 : ZindaDevicesState{ZindaDevicesState::Kind::failed, {}};
    Q_EMIT self->changed();
}

// Sends nothing: the device waits in m_pendingZinda until the confirmation is answered.
void AccountSettingsPane::requestZindaRevocation(const ZindaDevice &device)
{
    m_pendingZinda = device;
    m_showsZindaConfirmation = true;
    Q_EMIT changed();
}

void AccountSettingsPane::confirmZindaRevocation()
{
    m_showsZindaConfirmation = false;
    if (m_pendingZinda)
        revokeZindaDevice(*m_pendingZinda);
    Q_EMIT changed();
}

void AccountSettingsPane::cancelZindaRevocation()
{
    m_showsZindaConfirmation = false;
    m_pendingZinda.reset();
    Q_EMIT changed();
}

void AccountSettingsPane::revokeZindaDevice(const ZindaDevice &device)
{
    m_pendingZinda.reset();
    const std::optional<ZerezuvAccount> account = currentAccount();
    const auto listed = std::find_if(m_zindaState.devices.cbegin(), m_zindaState.devices.cend(),
                                     [&](const ZindaDevice &shown) { return shown.id == device.id; });
    if (!account || m_zindaRevokingID || m_zindaState.kind != ZindaDevicesState::Kind::ready ||
        listed == m_zindaState.devices.cend() || listed->revokedAt) {
        Q_EMIT changed();
        return;
    }
    const quint64 revision = m_zindaFence.accountRevision();
    // Makes earlier list requests stale, as their answers could predate the revocation.
    m_zindaFence.beginRequest();
    m_zindaRevokingID = device.id;
    m_zindaMessage.reset();
    Q_EMIT changed();
    revokeZindaIn(this, *account, revision, device.id);
}

QCoro::Task<> AccountSettingsPane::revokeZindaIn(QPointer<AccountSettingsPane> self, ZerezuvAccount account,
                                                 quint64 accountRevision, QUuid id)
{
    // Still current while the account and its revision stand; a user refresh meanwhile does not end it.
    const auto current = [&self, &account, accountRevision] {
        return self && self->currentAccount() == account &&
               self->m_zindaFence.accountRevision() == accountRevision;
    };
    if (current()) {
        const auto clients = self->m_env.clients;
        bool revoked = false;
        try {
            const Clients built = clients(account);
            auto revoking = built.sessions->revokeZindaDevice(id);
            co_await std::move(revoking);
            revoked = true;
        } catch (...) {
        }
        if (current()) {
            // The list is reloaded after a failed request too, since the server may have revoked
            // the device although its answer was lost.
            auto refreshing = refreshZindaIn(self, account, accountRevision, freshToken());
            co_await std::move(refreshing);
            if (current()) {
                // The messages come after the reload because refreshZindaIn() resets
                // m_zindaMessage. A successful revocation followed by a list that is not ready
                // gets no message, so success is not announced beside a failed list.
                if (!revoked)
                    self->m_zindaMessage = zindaRevokeFailed;
                else if (self->m_zindaState.kind == ZindaDevicesState::Kind::ready)
                    self->m_zindaMessage = zindaRevoked;
            }
        }
    }
    // After an account change the field may be empty or belong to a new revocation; neither is
    // touched.
    if (current() && self->m_zindaRevokingID == id)
        self->m_zindaRevokingID.reset();
    if (self)
        Q_EMIT self->changed();
}

// ---- Data & recovery ------------------------------------------------------------------------------------

QCoro::Task<> AccountSettingsPane::refreshRecoveryStatus()
{
    return refreshRecoveryIn(this, freshToken());
}

QCoro::Task<> AccountSettingsPane::refreshRecoveryIn(QPointer<AccountSettingsPane> self, Token token)
{
    if (!self)
        co_return;
    // The replacement is built in full before the assignment, so google and snapshot can be moved
    // out of m_recovery and back into it.
    const std::optional<ZerezuvAccount> account = self->beginRefresh([&self](bool signedIn) {
        // A reload keeps the status it replaces on screen until the answer comes.
        self->m_recovery = signedIn ? RecoveryStatusState{RecoveryStatusState::Kind::loading,
                                                          std::move(self->m_recovery.google),
                                                          std::move(self->m_recovery.snapshot),
                                                          {}}
                                    : RecoveryStatusState{};
    });
    if (!account)
        co_return;
    const auto unchanged = [&] { return stillCurrent(self, token, account); };

    const auto clients = self->m_env.clients;
    std::shared_ptr<const WorkspaceStatusTransport> workspace;
    std::optional<WorkspaceGoogleStatus> google;
    try {
        workspace = clients(*account).workspace;
        auto reading = workspace->workspaceGoogleStatus();
        google = co_await std::move(reading);
    } catch (...) {
    }
    if (!unchanged())
        co_return;
    if (!google) {
        // The Google status is required: without it the section fails and the snapshot is not
        // asked for. A failed snapshot request, by contrast, still ends in ready, with the reason
        // in the snapshot's own kind.
        self->m_recovery = {RecoveryStatusState::Kind::failed, std::nullopt, {}, recoveryFailed};
        Q_EMIT self->changed();
        co_return;
    }
    RecoverySnapshotState snapshot;
    try {
        auto reading = workspace->workspaceSnapshotStatus();
        WorkspaceSnapshotStatus status = co_await std::move(reading);
        snapshot = {RecoverySnapshotState::Kind::available, std::move(status)};
    } catch (...) {
        snapshot = {isServerStatus(403) ? RecoverySnapshotState::Kind::unavailableOnHostedServer
                                        : RecoverySnapshotState::Kind::unavailable,
                    std::nullopt};
    }
    if (!unchanged())
        co_return;
    self->m_recovery = {RecoveryStatusState::Kind::ready, std::move(google), std::move(snapshot), {}};
    Q_EMIT self->changed();
}

// ---- Google Drive ---------------------------------------------------------------------------------------

QCoro::Task<> AccountSettingsPane::refreshVisibleDriveStatus()
{
    return refreshDriveIn(this, freshToken());
}

QCoro::Task<> AccountSettingsPane::refreshDriveIn(QPointer<AccountSettingsPane> self, Token token)
{
    if (!self)
        co_return;
    // Loading drops the old Drive status, where recovery keeps its own. The message is left alone
    // while signed in, so the result of a consent or a disconnect survives the refresh that
    // follows it.
    const std::optional<ZerezuvAccount> account = self->beginRefresh([&self](bool signedIn) {
        self->m_drive =
            signedIn ? VisibleDriveState{VisibleDriveState::Kind::loading, {}} : VisibleDriveState{};
        if (!signedIn)
            self->m_driveMessage.reset();
    });
    if (!account)
        co_return;
    const auto clients = self->m_env.clients;
    std::optional<NativeVisibleDriveStatus> status;
    try {
        const Clients built = clients(*account);
        auto reading = built.drive->nativeVisibleDriveStatus();
        status = co_await std::move(reading);
    } catch (...) {
    }
    if (!stillCurrent(self, token, account))
        co_return;
    self->m_drive = status ? VisibleDriveState{VisibleDriveState::Kind::ready, *status}
                           : VisibleDriveState{VisibleDriveState::Kind::failed, {}};
    Q_EMIT self->changed();
}

void AccountSettingsPane::setAuthenticationWindow(QObject *window)
{
    if (m_window == window)
        return;
    m_window = window;
}

void AccountSettingsPane::startDriveConsent()
{
    const std::optional<ZerezuvAccount> account = currentAccount();
    if (!account || !m_window || m_driveConsentInProgress) {
        m_driveMessage = driveNoWindow;
        Q_EMIT changed();
        return;
    }
    // Set before changed() and start(), so a second call, even one from a listener, is turned
    // away.
    m_driveConsentInProgress = true;
    m_driveMessage.reset();
    const auto clients = m_env.clients;
    // The flow is given a copy of clients, not the pane, so it can ask for a Drive client after
    // the pane is gone.
    auto *flow = new NativeDriveConsentFlow([clients](const ZerezuvAccount &of) { return clients(of).drive; },
                                            m_env.router, m_env.openBrowser);
    m_driveFlow = flow;
    Q_EMIT changed();
    // Copied for the same reason: the flow can ask whether the account that began the consent is
    // still current without reaching through the pane. The result callback does write to the pane
    // and so holds it by QPointer.
    const auto accountOf = m_env.account;
    flow->start(
        *account, [accountOf, account] { return accountOf() == account; },
        [self = QPointer(this)](const QString &message) {
            if (!self)
                return;
            self->m_driveMessage = message;
            // The flag and the flow pointer are cleared before changed(), so a listener sees the
            // consent as over.
            self->m_driveConsentInProgress = false;
            self->m_driveFlow = nullptr;
            Q_EMIT self->changed();
            refreshDriveIn(self, freshToken());
        });
}

// Does nothing before the flow has a session. The in-progress flag is not cleared here but in the
// callback from startDriveConsent().
void AccountSettingsPane::cancelDriveConsent()
{
    if (m_driveFlow && m_driveFlow->hasSession())
        m_driveFlow->cancelSession();
}

void AccountSettingsPane::disconnectDrive()
{
    const std::optional<ZerezuvAccount> account = currentAccount();
    if (!account || m_driveConsentInProgress || m_driveDisconnectInProgress)
        return;
    m_driveDisconnectInProgress = true;
    m_driveMessage.reset();
    Q_EMIT changed();
    disconnectDriveIn(this, *account);
}

QCoro::Task<> AccountSettingsPane::disconnectDriveIn(QPointer<AccountSettingsPane> self,
                                                     ZerezuvAccount account)
{
    if (!self)
        co_return;
    const auto clients = self->m_env.clients;
    bool done = false;
    try {
        const Clients built = clients(account);
        auto disconnecting = built.drive->disconnectNativeVisibleDrive();
        co_await std::move(disconnecting);
        done = true;
    } catch (...) {
    }
    if (!self)
        co_return;
    // The outcome belongs to the account that asked, so after a switch it is not shown and no
    // reload is made; the flag below is cleared either way. The message can be set before the
    // reload because refreshDriveIn() keeps it while signed in.
    if (self->currentAccount() == account) {
        self->m_driveMessage = done ? driveDisconnected : driveDisconnectFailed;
        Q_EMIT self->changed();
        auto refreshing = refreshDriveIn(self, freshToken());
        co_await std::move(refreshing);
        if (!self)
            co_return;
    }
    self->m_driveDisconnectInProgress = false;
    Q_EMIT self->changed();
}

// ---- Models ---------------------------------------------------------------------------------------------

void AccountSettingsPane::dropModels()
{
    const bool had = m_extras || m_devices || m_usage || m_feedback;
    // The casts give the list one element type. deleteLater() leaves the models alive until
    // control is back in the event loop, so code still running in one of them, or a view told by
    // modelsChanged(), can let go first.
    for (QObject *model : {static_cast<QObject *>(m_extras), static_cast<QObject *>(m_devices),
                           static_cast<QObject *>(m_usage), static_cast<QObject *>(m_feedback)}) {
        if (model)
            model->deleteLater();
    }
    // Cleared before the signal, so a listener calling the accessors gets null and not a model
    // about to go.
    m_extras = nullptr;
    m_devices = nullptr;
    m_usage = nullptr;
    m_feedback = nullptr;
    if (had)
        Q_EMIT modelsChanged();
}

void AccountSettingsPane::restartModelRun()
{
    modelRunIn(this, m_modelRun.restart());
}

// Builds the models for the current account in stages, each announced once it is in place: extras
// first, devices and usage after the install ID has been asked for, feedback after the extras and
// devices loads. With no account, or when the clients cannot be built, the existing models are
// dropped.
QCoro::Task<> AccountSettingsPane::modelRunIn(QPointer<AccountSettingsPane> self, Token token)
{
    if (!self)
        co_return;
    const std::optional<ZerezuvAccount> account = self->currentAccount();
    if (!account) {
        self->dropModels();
        co_return;
    }
    Clients clients;
    try {
        clients = self->m_env.clients(*account);
    } catch (...) {
        self->dropModels();
        co_return;
    }
    // A model replaced by a newer one goes; its section switches to the new one.
    const auto replace = [&self](auto &slot, auto *model) {
        if (slot)
            slot->deleteLater();
        slot = model;
        Q_EMIT self->modelsChanged();
    };
    auto *extras = new AccountExtrasModel(clients.extras, self);
    replace(self->m_extras, extras);

    // An install ID that cannot be read stays empty, and the devices model is made all the same.
    std::optional<QString> installID;
    try {
        auto reading = self->m_env.installID();
        installID = co_await std::move(reading);
    } catch (...) {
    }
    if (!self || token.isCancelled())
        co_return;
    auto *devices = new AccountDevicesModel(clients.devices, installID, self);
    replace(self->m_devices, devices);
    auto *usage = new UsageModel(clients.usage, self);
    replace(self->m_usage, usage);

    auto loadingExtras = extras->load();
    co_await std::move(loadingExtras);
    // This check must come before the next use of the local model pointers: a newer run may have
    // replaced those models and queued them for deletion.
    if (!self || token.isCancelled())
        co_return;
    auto loadingDevices = devices->load();
    co_await std::move(loadingDevices);
    if (!self || token.isCancelled())
        co_return;
    auto *feedback = new FeedbackModel(clients.feedback, self->m_env.feedbackVersion, self);
    replace(self->m_feedback, feedback);

    auto loadingUsage = usage->load();
    co_await std::move(loadingUsage);
    if (!self || token.isCancelled())
        co_return;
    auto loadingFeedback = feedback->load();
    co_await std::move(loadingFeedback);
}

// The coroutine gets copies of the two functions and no pointer to the pane, so the live session
// is still ended if the pane is destroyed while the saved one is being cleared.
void AccountSettingsPane::accountEnded()
{
    accountEndedIn(m_env.clearSavedSession, m_env.disconnect);
}

QCoro::Task<> AccountSettingsPane::accountEndedIn(std::function<QCoro::Task<>()> clear,
                                                  std::function<void()> disconnect)
{
    try {
        auto clearing = clear();
        co_await std::move(clearing);
    } catch (...) {
        // The live session ends all the same.
    }
    // Waits for the clearing to finish or fail, so the saved session is dealt with before the live
    // one ends.
    disconnect();
}

} // namespace TarselMacCore

#include "moc_AccountSettingsPane.cpp"
