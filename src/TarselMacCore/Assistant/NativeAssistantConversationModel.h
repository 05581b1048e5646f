#pragma once

#include "Platform/Keychain.h"
#include "TarselMacCore/Assistant/AssistantAccountStoragePaths.h"
#include "TarselMacCore/Assistant/AssistantConversationTransports.h"
#include "TarselMacCore/Assistant/AssistantInferenceTransport.h"
#include "TarselMacCore/Assistant/NativeAssistantProvider.h"
#include "TarselMacCore/Nearby/TarselOSLinkService.h"
#include "TarselMacCore/Transport/TransportCore.h"
#include "TarselMacCore/Transport/ZerezuvAccount.h"
#include "ZuzodozizOrir/Assistant/AssistantConversationArchiveRecord.h"
#include "ZuzodozizOrir/Assistant/AssistantDriveSyncTransport.h"
#include "ZuzodozizOrir/Assistant/AssistantKeys.h"
#include "ZuzodozizOrir/Async/CancellationToken.h"

#include <QAbstractListModel>
#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace ZuzodozizOrir {
class AssistantArchiveRunner;
class AssistantConversationArchive;
class AssistantDriveSyncCoordinator;
} // namespace ZuzodozizOrir

namespace TarselMacCore {

class NativeAssistantTranscriptModel;

// The state behind "Ask Tarsel" for one signed-in account and one sign-in: it unlocks the account's
// encrypted history with the recovery key on this computer, keeps it in step with the user's Drive, shows
// the chosen branch, sends a bounded context of it for a reply, and takes voice drafts from nearby
// devices. It is made locked; its view unlocks it while shown and locks it when hidden or when the
// signed-in account is no longer its own, which drops every key, store and record at once.
//
// Every result that arrives after a wait is applied only while the model is unlocked and the live account
// still equals its own in all four fields (origin, cookie name, cookie value, user id); otherwise the model
// locks itself and drops the result. Store, archive and crypto work runs on the account's archive runner,
// never on this (the GUI) thread. Outcomes are reported as `state()` and one full sentence in `notice()`;
// an error's own text never reaches the user.
class NativeAssistantConversationModel : public QObject {
    Q_OBJECT
public:
    using Record = ZuzodozizOrir::AssistantConversationArchiveRecord;

    enum class State {
        loading,                  // unlocking, or locked
        recoveryKeyMissing,       // no recovery key on this computer for the verified account
        transcriptKeyUnavailable, // no key bundle and Drive not connected: older records only, no sending
        driveDisconnected,        // unlocked, but Drive is not connected, so nothing was synchronised
        syncFailed,               // unlocking failed, or Drive sync failed or left older events behind
        noProvider,               // unlocked and synchronised, no provider with a model
        ready
    };

    struct Collaborators {
        std::shared_ptr<const AssistantIdentityTransport> identity;
        std::shared_ptr<const AssistantDriveStatusTransport> driveStatus;
        std::shared_ptr<const AssistantInferenceTransport> inference;
        // A Drive client with a revision memo of its own: one per preparation.
        std::function<std::shared_ptr<const ZuzodozizOrir::AssistantDriveSyncTransport>()> makeDriveClient;
        std::shared_ptr<Platform::Keychain> keychain;
        // Opens the account's stores off the GUI thread; each preparation then gets a runner of its own
        // archive, shared with its Drive synchroniser.
        std::shared_ptr<ZuzodozizOrir::AssistantArchiveRunner> storageRunner;
        // The user's data folders, first one first: where the account's history lives.
        AssistantAccountStoragePaths::DataFolders dataFolders =
            AssistantAccountStoragePaths::systemDataFolders();
        // The live session's account; none while signed out.
        std::function<std::optional<ZerezuvAccount>()> liveAccount;
        // Milliseconds since 1970.
        std::function<qint64()> clock;
        // Voice drafts from nearby devices and their replies; none where the link does not run.
        QPointer<TarselOSLinkService> link;

        // The real clients over the signed-in account's HTTP core (a fresh Drive memo per preparation).
        static Collaborators overCore(const TransportCore &core);
    };

    NativeAssistantConversationModel(ZerezuvAccount account, Collaborators collaborators,
                                     QObject *parent = nullptr);
    ~NativeAssistantConversationModel() override;

    // ---- Published state ---------------------------------------------------------------------------
    State state() const { return m_state; }
    const std::optional<QString> &notice() const { return m_notice; }
    const QList<Record> &records() const { return m_records; }
    const QList<Record> &visibleRecords() const { return m_visibleRecords; }
    const QList<Record> &branchHeads() const { return m_branchHeads; }
    const QList<NativeAssistantProvider> &providers() const { return m_providers; }
    bool isSending() const { return m_isSending; }
    bool isSyncing() const { return m_isSyncing; }
    const QString &draft() const { return m_draft; }
    const std::optional<QString> &selectedProviderID() const { return m_selectedProviderID; }
    const std::optional<QString> &selectedModelID() const { return m_selectedModelID; }
    const std::optional<QString> &selectedBranchID() const { return m_selectedBranchID; }
    const std::optional<QString> &pendingTarselOSRequestID() const { return m_pendingTarselOSRequestID; }
    // The transcript: `visibleRecords` as rows keyed by event id.
    NativeAssistantTranscriptModel *transcript() const { return m_transcript; }

    const ZerezuvAccount &account() const { return m_account; }
    const std::optional<AuthenticatedTarselAccount> &identity() const { return m_identity; }
    bool didSyncDrive() const { return m_didSyncDrive; }
    // Whether the account's server keeps the encrypted history in its own folder on this computer (a
    // local server) rather than in a Google Drive, as its last Drive status said.
    bool historyKeptByThisServer() const { return m_keptByThisServer; }
    bool isLocked() const { return m_isLocked; }
    bool isOperationRunning() const { return m_operationRunning; }

    // ---- Derived values, computed at every read --------------------------------------------------------
    const NativeAssistantProvider *selectedProvider() const;
    const NativeAssistantProviderModel *selectedModel() const;
    bool hasLegacyEvents() const;
    bool canSend() const;
    bool canRetryReply() const;
    // The composer's size warning; none while the draft fits.
    std::optional<QString> overflowMessage() const;
    // The inbox's button for a voice draft.
    QString adoptButtonTitle() const;
    bool canAdoptVoiceDraft() const;
    // The inbox shows in every state but these two.
    bool showsVoiceInbox() const;

    // ---- Written by the view ---------------------------------------------------------------------------
    void setDraft(const QString &draft);
    void setSelectedProviderID(std::optional<QString> providerID);
    void setSelectedModelID(std::optional<QString> modelID);
    // The branch picker: sets the selection, then the view runs refreshSelectedBranch().
    void setSelectedBranchID(std::optional<QString> eventID);

    // ---- Unlocking and locking ---------------------------------------------------------------------------
    // The view sets it to false right before it awaits prepare().
    void setLocked(bool locked);
    // Unlocks the history; reports only through the published state. Never throws.
    QCoro::Task<> prepare();
    // Drops the unlocked state and answers a waiting voice draft with the closing sentence.
    void lock();
    bool isSessionCurrent() const;
    // Whether `account` is present and equal to the model's own in all four fields.
    bool isBound(const std::optional<ZerezuvAccount> &account) const;

    // ---- Operations: one at a time; starting another while one runs does nothing -----------------------
    void beginSendDraft();
    void beginRetryLastReply();
    void beginSync();
    // The branch picker's change: shows the chosen head's history. Not an operation; may overlap one.
    QCoro::Task<> refreshSelectedBranch();
    // Takes a voice draft into the composer (it is sent only by the user's Send).
    void adoptTarselOSDraft(const TarselOSIncomingDraft &draft);

Q_SIGNALS:
    // Any published field or derived value may have changed.
    void changed();

private:
    enum class Operation { send, retry, sync };
    struct Unlocked;

    void clearUnlockedState();
    void setState(State state, std::optional<QString> notice);
    void setNotice(std::optional<QString> notice);
    void publishVisible(QList<Record> visible);
    // Takes in what the archive of `from` read: the whole thread, or (`incremental`) what is new or changed
    // since the kept records were read from it. The heads follow.
    void takeRecords(const std::shared_ptr<Unlocked> &from, QList<Record> records, bool everything,
                     quint64 epoch, qsizetype position, bool incremental);
    // Shows the selected branch: the visible records extended by the new line of single parents that leads
    // from the head to them, when nothing they hold changed; else the branch walked again from the records.
    void publishSelectedBranch();
    void selectDefaultProviderIfNeeded();
    void completeVoiceRequest(const QString &id, const QString &reply);

    bool preparationHolds(quint64 generation);
    void failPreparation(quint64 generation);

    // Throws what the archive throws; publishes nothing when the first read fails.
    // Publishes only while `unlocked` is still the model's unlocked state.
    QCoro::Task<> refreshRecords(std::shared_ptr<Unlocked> unlocked, std::optional<QString> preferred);
    QCoro::Task<> refreshIgnoringFailure(std::shared_ptr<Unlocked> unlocked);
    QCoro::Task<bool> isRecoveryKeyConflict(std::exception_ptr error);

    void beginOperation(Operation operation);
    QCoro::Task<> runOperation(Operation operation, quint64 generation,
                               ZuzodozizOrir::CancellationToken token);
    // After a wait of an operation: false when it must end (the model locks itself if the session moved on).
    bool operationHolds(const ZuzodozizOrir::CancellationToken &token);
    QCoro::Task<> sendDraft(ZuzodozizOrir::CancellationToken token);
    QCoro::Task<> retryLastReply(ZuzodozizOrir::CancellationToken token);
    QCoro::Task<> syncNow(ZuzodozizOrir::CancellationToken token);

    ZerezuvAccount m_account;
    Collaborators m_collaborators;

    State m_state = State::loading;
    std::optional<QString> m_notice;
    QList<Record> m_records;
    QList<Record> m_visibleRecords;
    QList<Record> m_branchHeads;
    // Every id that a kept record names as a parent; the archive the records came from, and where its
    // thread was read up to (its change cursor); whether a kept record changed since the visible records
    // were found.
    QSet<QString> m_namedParents;
    std::weak_ptr<Unlocked> m_recordsFrom;
    quint64 m_recordsEpoch = 0;
    qsizetype m_recordsPosition = 0;
    bool m_recordsChangedSinceVisible = true;
    QList<NativeAssistantProvider> m_providers;
    bool m_isSending = false;
    bool m_isSyncing = false;
    QString m_draft;
    std::optional<QString> m_selectedProviderID;
    std::optional<QString> m_selectedModelID;
    std::optional<QString> m_selectedBranchID;
    std::optional<QString> m_pendingTarselOSRequestID;

    std::optional<AuthenticatedTarselAccount> m_identity;
    // The unlocked material of the last preparation: keys, archive, synchroniser, Drive client.
    std::shared_ptr<Unlocked> m_unlocked;
    bool m_didSyncDrive = false;
    bool m_keptByThisServer = false;
    bool m_isLocked = true;

    // A newer preparation or a lock makes an older preparation's results stale.
    quint64 m_preparation = 0;
    bool m_operationRunning = false;
    quint64 m_operation = 0;
    ZuzodozizOrir::CancellationSource m_operationToken;

    NativeAssistantTranscriptModel *m_transcript = nullptr;
};

// The transcript's rows: one per visible record, keyed by its event id. Records never change once
// stored, so an update keeps the rows both lists share at the front and replaces only the rest.
class NativeAssistantTranscriptModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { EventIDRole = Qt::UserRole + 1, IsUserRole, TextRole, CreatedAtRole };

    explicit NativeAssistantTranscriptModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    void setRecords(const QList<ZuzodozizOrir::AssistantConversationArchiveRecord> &records);
    // Rows added after the last.
    void appendRecords(const QList<ZuzodozizOrir::AssistantConversationArchiveRecord> &records);
    // The row of that event, or -1.
    int rowOf(const QString &eventID) const;

private:
    QList<ZuzodozizOrir::AssistantConversationArchiveRecord> m_records;
};

} // namespace TarselMacCore
