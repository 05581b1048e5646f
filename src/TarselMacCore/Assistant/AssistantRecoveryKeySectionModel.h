#pragma once

#include "Platform/Keychain.h"
#include "TarselMacCore/Transport/AuthenticatedTarselAccount.h"
#include "TarselMacCore/Transport/ZerezuvAccount.h"
#include "ZuzodozizOrir/Assistant/AssistantDriveSyncTransport.h"
#include "ZuzodozizOrir/Assistant/AssistantKeys.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace TarselMacCore {

// The state behind the recovery key section of the Account settings: whether this computer holds the
// account's assistant recovery key, and the create-and-confirm, restore and forget operations around it.
// The view reads it and calls its operations; every sentence it shows comes from here.
//
// The section names a sign-in by its session scope (a digest of origin and cookie), so a new sign-in of
// the same account is a new scope. What a refresh finds is tagged with its scope and used only while that
// scope is current; the keychain items themselves are keyed by the server-confirmed identity. The
// recovery key lives as a value only inside an operation: a generated key is kept as its code text until
// the user confirms it, and is decoded again then.
class AssistantRecoveryKeySectionModel : public QObject {
    Q_OBJECT
public:
    enum class KeyState { signedOut, loading, missing, saved, failed };
    // What the section shows: `switching` while what is loaded belongs to no current sign-in, otherwise
    // the key state's own content.
    enum class Content { switching, signedOut, loading, missing, saved, failed };

    // The account's server as one sign-in reaches it.
    struct Clients {
        // Who the server says the session belongs to.
        std::function<QCoro::Task<AuthenticatedTarselAccount>()> identity;
        // A new Drive client for one restore, with a revision memo of its own.
        std::function<std::shared_ptr<const ZuzodozizOrir::AssistantDriveSyncTransport>()> drive;
    };

    // Secure random key material; tests make it fail. Called off the main thread.
    struct KeyMaker {
        std::function<ZuzodozizOrir::AssistantRecoveryKey()> recoveryKey =
            ZuzodozizOrir::AssistantRecoveryKey::generate;
        std::function<ZuzodozizOrir::AssistantDataKey()> dataKey = ZuzodozizOrir::AssistantDataKey::generate;
        std::function<ZuzodozizOrir::AssistantKeyID()> keyID = ZuzodozizOrir::AssistantKeyID::generate;
    };

    struct Environment {
        // The live session's account; none when signed out. Read again wherever the current scope is
        // needed; the host calls accountMayHaveChanged() when it changes.
        std::function<std::optional<ZerezuvAccount>()> account;
        // The clients of that account; throws when none can be made (no session root, a refused origin).
        std::function<Clients(const ZerezuvAccount &)> clients;
        std::shared_ptr<Platform::Keychain> keychain;
        KeyMaker keys;
        // Whether the account's server keeps the encrypted history in its own folder on this computer
        // (known from its Drive status); when not set or false, the history goes to the user's Drive.
        std::function<bool()> historyKeptByThisServer;
    };

    explicit AssistantRecoveryKeySectionModel(Environment environment, QObject *parent = nullptr);
    ~AssistantRecoveryKeySectionModel() override;

    // The section is on screen / no longer is. Each appearance refreshes for the current scope; hiding ends
    // that refresh without a result.
    void appear();
    void disappear();
    bool isShown() const { return m_shown; }
    // Resets for the new scope when the account's scope changed, and refreshes again while shown.
    void accountMayHaveChanged();

    // The current scope ("session-v1-…" of the live account), none when signed out.
    std::optional<QString> currentScope() const;

    KeyState state() const { return m_state; }
    Content content() const;
    const std::optional<QString> &generatedCode() const { return m_generatedCode; }
    const QString &confirmationCode() const { return m_confirmationCode; }
    const QString &restoreCode() const { return m_restoreCode; }
    const std::optional<QString> &message() const { return m_message; }
    // Failure texts begin with "Could not" and show in red; the others in the secondary colour.
    bool messageIsFailure() const { return m_message && isFailureText(*m_message); }
    static bool isFailureText(const QString &text);
    bool isWorking() const { return m_working; }
    bool isConfirmingRemoval() const { return m_confirmingRemoval; }
    const std::optional<AuthenticatedTarselAccount> &verifiedAccount() const { return m_verifiedAccount; }
    const std::optional<QString> &loadedAccountScope() const { return m_loadedScope; }

    // The verified identity while it belongs to the current scope.
    std::optional<AuthenticatedTarselAccount> authenticatedAccount() const;
    bool keyOperationsReady() const;

    // What each control allows. The emptiness tests are on the raw text: spaces alone are not empty.
    bool canCreate() const { return keyOperationsReady(); }
    bool canRestore() const { return keyOperationsReady() && !m_restoreCode.isEmpty(); }
    bool canSave() const { return !m_working && !m_confirmationCode.isEmpty(); }
    bool canDiscard() const { return !m_working; }
    bool canForget() const { return !m_working; }
    bool canTryAgain() const { return !m_working; }
    QString restoreTitle() const;
    QString saveTitle() const;

    void setConfirmationCode(const QString &text);
    void setRestoreCode(const QString &text);

    // "Try again": a refresh of its own, not tied to the appearance.
    void tryAgain();
    void createKey();
    // Confirm and save (also Return in the confirmation field).
    void saveGeneratedCode();
    void discard();
    void restoreKey();
    // The forget confirmation: opened by the destructive button, closed by either of its answers.
    void requestRemoval();
    void cancelRemoval();
    void forgetKey();

    // The section's fixed sentences, as this build shows them.
    struct Texts {
        static QString title();
        static QString switching();
        static QString signedOut();
        static QString checking();
        static QString explanation();
        static QString create();
        static QString restorePlaceholder();
        static QString restore();
        static QString restoring();
        static QString saveHeading();
        static QString confirmationPlaceholder();
        static QString save();
        static QString saving();
        static QString discard();
        static QString stored();
        static QString storedDetail();
        static QString forget();
        static QString failed();
        static QString tryAgain();
        static QString removalTitle();
        static QString removalMessage();
        static QString removalConfirm();
        static QString removalCancel();
        static QString createFailed();
        static QString mismatch();
        static QString saveFailed();
        static QString saved();
        // Saved, where this computer's Tarsel server keeps the history: there is no Drive to connect.
        static QString savedOnThisServer();
        static QString restored();
        static QString restoreFailed();
        static QString removed();
        static QString removeFailed();
    };

Q_SIGNALS:
    void changed();

private:
    // What a save decides off the main thread: the bundle to store, or why not.
    struct SaveCheck;

    void resetForAccountChange(const std::optional<QString> &scope);
    void startAppearanceRefresh();
    void setMessage(std::optional<QString> message);
    bool isStale(quint64 epoch) const { return epoch != m_epoch; }

    static QCoro::Task<> refreshIn(QPointer<AssistantRecoveryKeySectionModel> self,
                                   std::optional<quint64> appearanceRun);
    static QCoro::Task<> createIn(QPointer<AssistantRecoveryKeySectionModel> self, quint64 epoch,
                                  std::function<ZuzodozizOrir::AssistantRecoveryKey()> make);
    static QCoro::Task<> saveIn(QPointer<AssistantRecoveryKeySectionModel> self, quint64 epoch,
                                AuthenticatedTarselAccount account, QString generated, QString confirmation,
                                KeyMaker keys, std::shared_ptr<Platform::Keychain> keychain);
    static QCoro::Task<> restoreIn(QPointer<AssistantRecoveryKeySectionModel> self, quint64 epoch,
                                   QString code, AuthenticatedTarselAccount verified, ZerezuvAccount session,
                                   std::shared_ptr<Platform::Keychain> keychain);
    static QCoro::Task<> forgetIn(QPointer<AssistantRecoveryKeySectionModel> self, quint64 epoch,
                                  AuthenticatedTarselAccount account,
                                  std::shared_ptr<Platform::Keychain> keychain);

    Environment m_env;
    KeyState m_state = KeyState::loading;
    std::optional<QString> m_generatedCode;
    QString m_confirmationCode;
    QString m_restoreCode;
    std::optional<QString> m_message;
    bool m_working = false;
    bool m_confirmingRemoval = false;
    std::optional<AuthenticatedTarselAccount> m_verifiedAccount;
    std::optional<QString> m_loadedScope;

    bool m_shown = false;
    // The scope the section last reset for; a change of the live account's scope resets it again.
    std::optional<QString> m_knownScope;
    // The appearance refresh's run: a newer showing or hiding ends the older one without a result.
    quint64 m_appearanceRun = 0;
    // Counts resets: an operation that began before the latest reset shows nothing of its result.
    quint64 m_epoch = 0;
};

} // namespace TarselMacCore
