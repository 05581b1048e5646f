/*
 * Runs the recovery key section: finds out whether the signed-in account's key is in the keychain,
 * and creates, confirms, restores or forgets it. Public operations test readiness, then start a
 * static coroutine holding copies of its inputs and a QPointer, because the object can die while
 * it is suspended. The session scope, the reset count m_epoch and the appearance run decide
 * whether a finished coroutine may still show its result. m_working admits one save, restore or
 * forget at a time. A refresh has to succeed before a key operation, since it alone sets the
 * verified account and tags it with the scope.
 */
#include "TarselMacCore/Assistant/AssistantRecoveryKeySectionModel.h"

#include "Platform/PlatformWords.h"
#include "TarselMacCore/Assistant/AssistantRecoveryKeyNotices.h"
#include "TarselMacCore/Assistant/AssistantRecoveryKeychain.h"
#include "TarselMacCore/Drive/AssistantKeyBundleRestore.h"
#include "ZuzodozizOrir/Assistant/AssistantRecoveryCode.h"
#include "ZuzodozizOrir/Async/Background.h"

#include <openssl/crypto.h>

#include <stdexcept>

namespace TarselMacCore {

using ZuzodozizOrir::AssistantKeyBundle;
using ZuzodozizOrir::AssistantRecoveryKey;
namespace RecoveryCode = ZuzodozizOrir::AssistantRecoveryCode;
namespace RecoveryKeychain = AssistantRecoveryKeychain;
using Self = AssistantRecoveryKeySectionModel;
using Platform::PlatformWords::local;

// Carries the worker's verdict back to saveIn. The bundle is filled only when the outcome is
// ready, so it must not be dereferenced for the other two.
struct AssistantRecoveryKeySectionModel::SaveCheck {
    enum class Outcome { ready, mismatch, failed };
    Outcome outcome = Outcome::failed;
    std::optional<AssistantKeyBundle> bundle;
};

namespace {

// Compares key material with CRYPTO_memcmp, whose running time does not depend on where the bytes
// differ. It reads the same length from both sides, so the size test has to come first.
bool sameKey(const AssistantRecoveryKey &a, const AssistantRecoveryKey &b)
{
    const ZuzodozizOrir::SecretBytes left = a.copyRawRepresentation();
    const ZuzodozizOrir::SecretBytes right = b.copyRawRepresentation();
    return left.size() == right.size() && CRYPTO_memcmp(left.data(), right.data(), left.size()) == 0;
}

} // namespace

// The sentences are written as the macOS build shows them; `local` names this computer and its keyring.
QString Self::Texts::title()
{
    return QStringLiteral("Encrypted assistant recovery");
}
QString Self::Texts::switching()
{
    return QStringLiteral("Switching account recovery state…");
}
QString Self::Texts::signedOut()
{
    return local(QStringLiteral("Sign in to prepare this Mac's recovery key."));
}
QString Self::Texts::checking()
{
    return local(QStringLiteral("Checking this Mac's recovery key…"));
}
QString Self::Texts::explanation()
{
    return QStringLiteral("The recovery key is created by this device and never uploaded. Save the code "
                          "somewhere private; if it is lost from every unlocked device, encrypted history "
                          "cannot be recovered.");
}
QString Self::Texts::create()
{
    return QStringLiteral("Create a recovery key");
}
QString Self::Texts::restorePlaceholder()
{
    return QStringLiteral("Or enter an existing recovery code");
}
QString Self::Texts::restore()
{
    return local(QStringLiteral("Restore key on this Mac"));
}
QString Self::Texts::restoring()
{
    return QStringLiteral("Restoring…");
}
QString Self::Texts::saveHeading()
{
    return QStringLiteral("Save this recovery code");
}
QString Self::Texts::confirmationPlaceholder()
{
    return QStringLiteral("Re-enter the recovery code to confirm");
}
QString Self::Texts::save()
{
    return local(QStringLiteral("Confirm and save on this Mac"));
}
QString Self::Texts::saving()
{
    return QStringLiteral("Saving…");
}
QString Self::Texts::discard()
{
    return QStringLiteral("Discard");
}
QString Self::Texts::stored()
{
    return local(QStringLiteral("Recovery key stored in this Mac's Keychain"));
}
QString Self::Texts::storedDetail()
{
    return QStringLiteral("Use this recovery code on iPhone with the same Tarsel account and Google Drive "
                          "connection to unlock the same encrypted history.");
}
QString Self::Texts::forget()
{
    return local(QStringLiteral("Forget this Mac's recovery key"));
}
QString Self::Texts::failed()
{
    // One sentence covers both causes, because refreshIn turns a failed identity request and a
    // failed keychain read into the same state.
    return local(QStringLiteral("Could not verify this sign-in or read this Mac's recovery key. Check the "
                                "connection and Keychain, then try again."));
}
QString Self::Texts::tryAgain()
{
    return QStringLiteral("Try again");
}
QString Self::Texts::removalTitle()
{
    return local(QStringLiteral("Forget this Mac's recovery key?"));
}
QString Self::Texts::removalMessage()
{
    // The promise of a local removal holds because forgetIn works on the keychain alone and makes
    // no Drive client.
    return local(
        QStringLiteral("This removes only the local Keychain copy. You will need your saved recovery "
                       "code to unlock encrypted history on this Mac again."));
}
QString Self::Texts::removalConfirm()
{
    return QStringLiteral("Forget key");
}
QString Self::Texts::removalCancel()
{
    return QStringLiteral("Cancel");
}
QString Self::Texts::createFailed()
{
    return QStringLiteral("Could not create a recovery key. Try again.");
}
QString Self::Texts::mismatch()
{
    // Begins like the failure texts on purpose of isFailureText: a mismatch counts as a failure
    // although the keychain was not touched.
    return QStringLiteral("Could not confirm that recovery code. Re-enter it exactly as shown.");
}
QString Self::Texts::saveFailed()
{
    // True only as long as saveIn leaves m_generatedCode in place when storing fails.
    return local(QStringLiteral("Could not save this recovery key in Keychain. Your displayed code is still "
                                "available; try again."));
}
QString Self::Texts::saved()
{
    return local(
        QStringLiteral("Recovery key saved on this Mac. Connect Google Drive to sync Ask Tarsel history."));
}
QString Self::Texts::savedOnThisServer()
{
    return local(
        QStringLiteral("Recovery key saved on this Mac. Ask Tarsel history is kept by this computer's "
                       "Tarsel server."));
}
QString Self::Texts::restored()
{
    return local(QStringLiteral("Recovery key and transcript bundle restored to this Mac."));
}
QString Self::Texts::restoreFailed()
{
    // restoreIn keeps no reason for a failure, so this text also answers for a changed sign-in or
    // a failed keychain write.
    return QStringLiteral("Could not restore that recovery code and encrypted history bundle. Check the code "
                          "and Drive connection, then try again.");
}
QString Self::Texts::removed()
{
    return local(
        QStringLiteral("Recovery key removed from this Mac. Keep your recovery code to restore it later."));
}
QString Self::Texts::removeFailed()
{
    return QStringLiteral("Could not remove the recovery key. Try again.");
}

AssistantRecoveryKeySectionModel::AssistantRecoveryKeySectionModel(Environment environment, QObject *parent)
    : QObject(parent)
    , m_env(std::move(environment))
{
    // With this default, currentScope and the operations can call the function without testing it;
    // a missing provider simply reads as signed out.
    if (!m_env.account)
        m_env.account = [] { return std::optional<ZerezuvAccount>(); };
    if (!m_env.keychain)
        m_env.keychain = Platform::systemKeychain();
    // Only records the starting scope. Nothing is loaded until the section appears, and a later
    // accountMayHaveChanged with the same scope does nothing.
    m_knownScope = currentScope();
}

AssistantRecoveryKeySectionModel::~AssistantRecoveryKeySectionModel() = default;

bool Self::isFailureText(const QString &text)
{
    // The match is case-sensitive and on the start of the text, so a new or reworded failure
    // sentence must keep these words first. "Recovery key saved on this Mac…" gives false.
    return text.startsWith(QLatin1String("Could not"));
}

// Computed afresh at each call and not cached, which lets a coroutine notice a changed sign-in
// after an await even before accountMayHaveChanged is called.
std::optional<QString> Self::currentScope() const
{
    const std::optional<ZerezuvAccount> account = m_env.account();
    if (!account)
        return std::nullopt;
    return RecoveryKeychain::sessionScopeIdentifier(*account);
}

Self::Content Self::content() const
{
    // The loaded scope is compared before the state is looked at. After a reset for a sign-in it
    // is empty while the current scope is not, so the section shows switching until refreshIn tags
    // its result. Signed out, both are empty, they match, and the state decides.
    if (m_loadedScope != currentScope())
        return Content::switching;
    switch (m_state) {
    case KeyState::signedOut:
        return Content::signedOut;
    case KeyState::loading:
        return Content::loading;
    case KeyState::missing:
        return Content::missing;
    case KeyState::saved:
        return Content::saved;
    case KeyState::failed:
        return Content::failed;
    }
    return Content::switching;
}

// The scope test matters during a refresh: the identity is stored before the keychain is read, but
// the scope is tagged only at the end, so until then this returns none.
std::optional<AuthenticatedTarselAccount> Self::authenticatedAccount() const
{
    if (m_verifiedAccount && m_loadedScope == currentScope())
        return m_verifiedAccount;
    return std::nullopt;
}

bool Self::keyOperationsReady() const
{
    // After a failed refresh the scope matches but the verified account is empty, so key
    // operations stay disabled until a refresh succeeds.
    return m_env.account() && m_verifiedAccount && m_loadedScope == currentScope() && !m_working;
}

QString Self::restoreTitle() const
{
    return m_working ? Texts::restoring() : Texts::restore();
}

QString Self::saveTitle() const
{
    return m_working ? Texts::saving() : Texts::save();
}

// Does not emit changed; callers set the rest of their state first and then emit once.
void Self::setMessage(std::optional<QString> message)
{
    m_message = std::move(message);
}

void Self::setConfirmationCode(const QString &text)
{
    // Setting the same text again emits nothing, so a view that writes its field back on changed
    // does not loop.
    if (text == m_confirmationCode)
        return;
    m_confirmationCode = text;
    Q_EMIT changed();
}

void Self::setRestoreCode(const QString &text)
{
    if (text == m_restoreCode)
        return;
    m_restoreCode = text;
    Q_EMIT changed();
}

// Drops what was typed, generated or verified under the earlier sign-in, so that none of it can be
// used for the next. It emits nothing: each caller emits after it, directly or through a refresh.
void Self::resetForAccountChange(const std::optional<QString> &scope)
{
    // Makes running create, save, restore and forget coroutines stale. One started at epoch 4
    // finds 5 when it resumes and leaves the section's state and message alone.
    ++m_epoch;
    m_knownScope = scope;
    m_generatedCode.reset();
    m_confirmationCode.clear();
    m_restoreCode.clear();
    m_message.reset();
    m_verifiedAccount.reset();
    m_confirmingRemoval = false;
    m_loadedScope.reset();
    // Without a scope the state is final at once, as there is nothing to load.
    m_state = scope ? KeyState::loading : KeyState::signedOut;
    // A save, restore or forget still under way keeps every key operation disabled until it ends.
}

void Self::appear()
{
    // A repeated show event must not restart the refresh, because its reset would discard a
    // generated code still waiting for confirmation.
    if (m_shown)
        return;
    m_shown = true;
    startAppearanceRefresh();
}

void Self::disappear()
{
    if (!m_shown)
        return;
    m_shown = false;
    // The refresh under way ends without a result.
    ++m_appearanceRun;
}

void Self::accountMayHaveChanged()
{
    // The host may call this for changes that leave the scope alone; those return here and keep
    // the typed codes. While hidden, only the reset happens, and the next appearance loads the new
    // scope.
    const std::optional<QString> scope = currentScope();
    if (scope == m_knownScope)
        return;
    resetForAccountChange(scope);
    if (m_shown)
        startAppearanceRefresh();
    else
        Q_EMIT changed();
}

void Self::startAppearanceRefresh()
{
    // The increment ends the earlier run as it numbers the new one. If run 1 is waiting, hiding
    // makes the count 2 and showing again starts run 3, so the late answer of run 1 is dropped.
    refreshIn(QPointer(this), ++m_appearanceRun);
}

void Self::tryAgain()
{
    if (m_working)
        return;
    // No run number is passed, so hiding the section does not end this refresh; only a changed
    // scope or the section's destruction does.
    refreshIn(QPointer(this), std::nullopt);
}

// Loads the key state for the current scope in two steps: the server confirms the identity, then
// the keychain is asked for that identity's key. QCoro tasks start at once, so self is still alive
// up to the first await; after each await it has to be tested again through current.
QCoro::Task<> Self::refreshIn(QPointer<Self> self, std::optional<quint64> appearanceRun)
{
    const std::optional<QString> scope = self->currentScope();
    self->resetForAccountChange(scope);
    const std::optional<ZerezuvAccount> account = self->m_env.account();
    if (!account) {
        self->m_state = KeyState::signedOut;
        // The scope is empty here, and so is the one read by content, which lets the signed-out
        // text replace switching.
        self->m_loadedScope = scope;
        Q_EMIT self->changed();
        co_return;
    }
    self->m_state = KeyState::loading;
    Q_EMIT self->changed();

    // Nothing of this run is written once the scope moved on, the section hid, or a newer showing began.
    const auto current = [&self, &scope, appearanceRun] {
        // self is tested first because the other two conditions dereference it.
        return self && self->currentScope() == scope &&
               (!appearanceRun || *appearanceRun == self->m_appearanceRun);
    };
    std::shared_ptr<Platform::Keychain> keychain = self->m_env.keychain;
    bool found = false;
    try {
        // Inside the try because making the clients can throw; that becomes the failed state like
        // a refused identity or an unreadable keychain.
        const Clients clients = self->m_env.clients(*account);
        auto asking = clients.identity();
        const AuthenticatedTarselAccount identity = co_await std::move(asking);
        if (!current())
            co_return;
        // A session that names its user accepts only that user; one that does not accepts any.
        if (account->userID && *account->userID != identity.userID())
            throw std::runtime_error("another user");
        // The keychain items are filed under the server-confirmed account, not under the session
        // scope, so a new sign-in of the same account finds the same key.
        self->m_verifiedAccount = identity;
        auto loading = RecoveryKeychain::load(identity.accountScopeIdentifier(), keychain);
        found = (co_await std::move(loading)).has_value();
    } catch (...) {
        // An outdated run can fail too, and its failure must not overwrite what a newer one has
        // shown.
        if (!current())
            co_return;
        self->m_state = KeyState::failed;
        // The identity may already be stored when the keychain read fails. Clearing it keeps key
        // operations off, while tagging the scope lets the failed text appear.
        self->m_verifiedAccount.reset();
        self->m_loadedScope = scope;
        Q_EMIT self->changed();
        co_return;
    }
    // The keychain read was a second suspension, so the earlier test no longer proves anything.
    if (!current())
        co_return;
    // Only the recovery key item decides; the bundle item is not read here.
    self->m_state = found ? KeyState::saved : KeyState::missing;
    self->m_loadedScope = scope;
    Q_EMIT self->changed();
}

void Self::createKey()
{
    if (!keyOperationsReady())
        return;
    createIn(QPointer(this), m_epoch, m_env.keys.recoveryKey);
}

QCoro::Task<> Self::createIn(QPointer<Self> self, quint64 epoch, std::function<AssistantRecoveryKey()> make)
{
    // Stays empty when generation or encoding throws, and that alone tells failure from success
    // below.
    std::optional<QString> code;
    try {
        // Only the code text leaves the worker: the key value ends there.
        auto making = ZuzodozizOrir::inBackground([make] { return RecoveryCode::encode(make()); });
        code = co_await std::move(making);
    } catch (...) {
    }
    // Nothing has been stored at this point, so a code made for an earlier sign-in can be dropped
    // without trace.
    if (!self || self->isStale(epoch))
        co_return;
    if (code) {
        self->m_generatedCode = std::move(code);
        // A re-entry typed for an earlier code cannot confirm the new one.
        self->m_confirmationCode.clear();
        self->setMessage(std::nullopt);
    } else {
        self->setMessage(Texts::createFailed());
    }
    Q_EMIT self->changed();
}

void Self::discard()
{
    // The generated code exists only in this field until it is saved, so after this it cannot be
    // shown again.
    m_generatedCode.reset();
    m_confirmationCode.clear();
    setMessage(std::nullopt);
    Q_EMIT changed();
}

void Self::saveGeneratedCode()
{
    const std::optional<AuthenticatedTarselAccount> account = authenticatedAccount();
    // Tested here as well as in canSave, since canSave looks only at the working flag and the
    // re-entered text, not at the account or the generated code.
    if (!keyOperationsReady() || !account || !m_generatedCode)
        return;
    // Held from the comparison on, so that a second Return cannot start a second save.
    m_working = true;
    Q_EMIT changed();
    // Texts and account are passed by value, so edits or an account change during the save do not
    // alter what is compared or where it is stored.
    saveIn(QPointer(this), m_epoch, *account, *m_generatedCode, m_confirmationCode, m_env.keys,
           m_env.keychain);
}

QCoro::Task<> Self::saveIn(QPointer<Self> self, quint64 epoch, AuthenticatedTarselAccount account,
                           QString generated, QString confirmation, KeyMaker keys,
                           std::shared_ptr<Platform::Keychain> keychain)
{
    // The keys are compared, never the texts: decoding ignores white space around a code and accepts only
    // the exact text of a key, so a re-entry matches when it is the shown code apart from that space.
    // A re-entry that is no code at all (cut short, a character mistyped) is a code the section cannot
    // confirm, not a failure of the keyring: only the shown code failing to decode, or the keyring, is that.
    auto checking = ZuzodozizOrir::inBackground([generated, confirmation, keys] {
        SaveCheck check;
        try {
            const AssistantRecoveryKey shown = RecoveryCode::decode(generated);
            // The inner try keeps an undecodable re-entry apart from the outer catch: it leaves
            // typed empty and becomes a mismatch, not a failure.
            std::optional<AssistantRecoveryKey> typed;
            try {
                typed.emplace(RecoveryCode::decode(confirmation));
            } catch (...) {
            }
            if (!typed || !sameKey(shown, *typed)) {
                check.outcome = SaveCheck::Outcome::mismatch;
                return check;
            }
            // The data key and key id are drawn only after the re-entry matched, so a mismatch
            // creates no bundle. If either generator throws, the outcome becomes failed.
            check.bundle.emplace(shown, keys.dataKey(), keys.keyID());
            check.outcome = SaveCheck::Outcome::ready;
        } catch (...) {
            check.outcome = SaveCheck::Outcome::failed;
        }
        return check;
    });
    const SaveCheck check = co_await std::move(checking);
    bool stored = false;
    if (check.outcome == SaveCheck::Outcome::ready) {
        try {
            // Added or already holding the same value alike; a key stored before a failed bundle stays.
            auto storingKey = RecoveryKeychain::storeIfAbsent(check.bundle->recoverySecret(),
                                                              account.accountScopeIdentifier(), keychain);
            co_await std::move(storingKey);
            auto storingBundle = RecoveryKeychain::storeBundleIfAbsent(
                *check.bundle, account.accountScopeIdentifier(), keychain);
            co_await std::move(storingBundle);
            // Set only after both writes, so a key without its bundle is never reported as saved.
            stored = true;
        } catch (...) {
        }
    }
    // Comes before the test of self: the keychain has changed even if this section is gone, and
    // open conversations need to know.
    if (stored)
        AssistantRecoveryKeyNotices::instance()->announceKeyChanged();
    if (!self)
        co_return;
    // Released before the stale test, because a reset leaves the flag alone. If a stale save
    // skipped this, key operations would stay disabled.
    self->m_working = false;
    // A stale save may still have stored the key for the account it began with; only its display
    // is suppressed.
    if (!self->isStale(epoch)) {
        if (check.outcome == SaveCheck::Outcome::mismatch) {
            self->setMessage(Texts::mismatch());
        } else if (stored) {
            self->m_generatedCode.reset();
            self->m_confirmationCode.clear();
            self->m_state = KeyState::saved;
            // The function is optional, and calling an empty std::function throws, so it is tested
            // before the call.
            const bool keptByThisServer =
                self->m_env.historyKeptByThisServer && self->m_env.historyKeptByThisServer();
            self->setMessage(keptByThisServer ? Texts::savedOnThisServer() : Texts::saved());
        } else {
            // The code and its re-entry stay, so the user can try again.
            self->setMessage(Texts::saveFailed());
        }
    }
    // Emitted for a stale save too, since the end of m_working enables the controls again.
    Q_EMIT self->changed();
}

void Self::restoreKey()
{
    const std::optional<AuthenticatedTarselAccount> verified = authenticatedAccount();
    const std::optional<ZerezuvAccount> session = m_env.account();
    // Both accounts are needed: the session makes the clients, and the verified account names the
    // keychain items and is compared with a fresh identity.
    if (!keyOperationsReady() || !verified || !session)
        return;
    m_working = true;
    Q_EMIT changed();
    // The code exactly as typed: decoding decides what surrounding space it forgives.
    restoreIn(QPointer(this), m_epoch, m_restoreCode, *verified, *session, m_env.keychain);
}

QCoro::Task<> Self::restoreIn(QPointer<Self> self, quint64 epoch, QString code,
                              AuthenticatedTarselAccount verified, ZerezuvAccount session,
                              std::shared_ptr<Platform::Keychain> keychain)
{
    // Taken from the session passed in, so it names the sign-in the restore began with even if the
    // live one changes.
    const QString startScope = RecoveryKeychain::sessionScopeIdentifier(session);
    bool restored = false;
    try {
        auto decoding = ZuzodozizOrir::inBackground([code] { return RecoveryCode::decode(code); });
        const AssistantRecoveryKey key = co_await std::move(decoding);
        // Nothing has been written yet, and the clients come from self, so there is no more to do
        // without it.
        if (!self)
            co_return;
        const Clients clients = self->m_env.clients(session);
        auto asking = clients.identity();
        const AuthenticatedTarselAccount identity = co_await std::move(asking);
        // The identity must still be the verified one, and the section still loaded for this sign-in: a
        // sign-in elsewhere in the meantime ends the restore before anything is written.
        if (!self || identity != verified || self->currentScope() != startScope ||
            self->m_loadedScope != self->currentScope())
            throw std::runtime_error("the sign-in changed");
        auto restoring =
            restoreOrCreateAssistantKeyBundle(clients.drive(), key, identity.accountScopeIdentifier());
        // The bundle has to be in hand before the first keychain write. If the code or Drive
        // fails, the exception skips both writes and this restore leaves the keychain as it was.
        const AssistantKeyBundle bundle = co_await std::move(restoring);
        // The writes go to the account verified when the restore began, whatever is shown by now.
        auto storingKey = RecoveryKeychain::storeIfAbsent(key, verified.accountScopeIdentifier(), keychain);
        co_await std::move(storingKey);
        auto storingBundle =
            RecoveryKeychain::storeBundleIfAbsent(bundle, verified.accountScopeIdentifier(), keychain);
        co_await std::move(storingBundle);
        restored = true;
    } catch (...) {
    }
    // Like a save, a finished restore is announced even when the section is gone or shows another
    // sign-in.
    if (restored)
        AssistantRecoveryKeyNotices::instance()->announceKeyChanged();
    if (!self)
        co_return;
    // Nothing is shown for another sign-in on the strength of this one.
    const bool current = !self->isStale(epoch) && self->currentScope() == startScope;
    self->m_working = false;
    // The epoch catches a reset, also one back to the same scope; the scope test catches a new
    // sign-in that has not caused a reset yet.
    if (current) {
        if (restored) {
            // Cleared only on success, so that after a failure the user can correct the typed
            // code.
            self->m_restoreCode.clear();
            self->m_state = KeyState::saved;
            self->setMessage(Texts::restored());
        } else {
            self->setMessage(Texts::restoreFailed());
        }
    }
    Q_EMIT self->changed();
}

void Self::requestRemoval()
{
    // No confirmation opens during another operation, as forgetKey would refuse its answer anyway.
    if (m_working)
        return;
    m_confirmingRemoval = true;
    Q_EMIT changed();
}

void Self::cancelRemoval()
{
    if (!m_confirmingRemoval)
        return;
    m_confirmingRemoval = false;
    Q_EMIT changed();
}

void Self::forgetKey()
{
    // Closed before the readiness test, so the confirmation goes away even when the removal is
    // refused; the early return emits for that reason.
    m_confirmingRemoval = false;
    const std::optional<AuthenticatedTarselAccount> account = authenticatedAccount();
    if (!keyOperationsReady() || !account) {
        Q_EMIT changed();
        return;
    }
    m_working = true;
    Q_EMIT changed();
    forgetIn(QPointer(this), m_epoch, *account, m_env.keychain);
}

QCoro::Task<> Self::forgetIn(QPointer<Self> self, quint64 epoch, AuthenticatedTarselAccount account,
                             std::shared_ptr<Platform::Keychain> keychain)
{
    bool removed = false;
    try {
        // The bundle goes only after the key: a key left behind keeps the section at "saved".
        auto clearingKey = RecoveryKeychain::clear(account.accountScopeIdentifier(), keychain);
        co_await std::move(clearingKey);
        auto clearingBundle = RecoveryKeychain::clearBundle(account.accountScopeIdentifier(), keychain);
        co_await std::move(clearingBundle);
        // Reached only when both items were cleared; an exception from either leaves it false and
        // leads to the failure text.
        removed = true;
    } catch (...) {
    }
    // A key cleared before a failed bundle removal is a change all the same.
    AssistantRecoveryKeyNotices::instance()->announceKeyChanged();
    if (!self)
        co_return;
    self->m_working = false;
    if (!self->isStale(epoch)) {
        if (removed) {
            // Set directly without reading the keychain again. The verified account and loaded
            // scope stay, so a new key can be created or restored at once.
            self->m_state = KeyState::missing;
            self->setMessage(Texts::removed());
        } else {
            self->setMessage(Texts::removeFailed());
        }
    }
    Q_EMIT self->changed();
}

} // namespace TarselMacCore

#include "moc_AssistantRecoveryKeySectionModel.cpp"
