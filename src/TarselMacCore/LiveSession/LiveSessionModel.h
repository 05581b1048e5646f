#pragma once

#include "TarselMacCore/Approvals/ApprovalRevision.h"
#include "TarselMacCore/Composer/ComposerAttachment.h"
#include "TarselMacCore/LiveSession/ApprovalStore.h"
#include "TarselMacCore/LiveSession/FleetStore.h"
#include "TarselMacCore/LiveSession/LiveSessionValues.h"
#include "TarselMacCore/LiveSession/NativeSessionTransport.h"
#include "TarselMacCore/LiveSession/SendStore.h"
#include "TarselMacCore/LiveSession/SessionChanges.h"
#include "TarselMacCore/LiveSession/SessionContracts.h"
#include "TarselMacCore/LiveSession/StopReply.h"
#include "TarselMacCore/LiveSession/StopStore.h"
#include "TarselMacCore/LiveSession/TranscriptStore.h"
#include "TarselMacCore/Rooms/RoomDraft.h"
#include "TarselMacCore/Roster/AccountRosterConsent.h"
#include "TarselMacCore/Roster/AccountRosterStore.h"
#include "TarselMacCore/Roster/BotFileConflictStore.h"
#include "TarselMacCore/TeammateSettings/BotSettingsDraft.h"
#include "TarselMacCore/Transport/ZerezuvAccount.h"
#include "ZuzodozizOrir/Accounts/AccountBot.h"
#include "ZuzodozizOrir/Accounts/AccountChangePing.h"
#include "ZuzodozizOrir/Accounts/BotFileKeep.h"
#include "ZuzodozizOrir/Accounts/IndexableBot.h"
#include "ZuzodozizOrir/Async/CancellationToken.h"
#include "ZuzodozizOrir/Composer/ComposerTarget.h"
#include "ZuzodozizOrir/Frames/Frame.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QUuid>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace TarselMacCore {

class TarselTransportError;
class AccountRosterConsentStorage;

// The one observable object of the signed-in session. It connects a saved account, loads the fleet and
// the transcripts, follows the event stream (resuming, with a back-off after each drop), and keeps
// everything current from the frames it receives.
//
// A facade over small stores: the fleet store and one transcript store per thread announce row-precise
// changes for list models; the send, approval, stop, account index and teammate-file stores keep their
// tables and rules and announce each change for its thread or teammate. The session relays those as keyed
// notices (`changes()`) and through one coalesced `changed(Changes)` signal.
//
// Every asynchronous step notes the connection generation before its first await and applies its result
// only while that generation is still current; a disconnect renews the generation and cancels the tasks.
class LiveSessionModel : public QObject {
    Q_OBJECT
public:
    enum Change : quint32 {
        StateChanged = 1u << 0,
        AccountChanged = 1u << 1,
        FleetChanged = 1u << 2,
        TranscriptsChanged = 1u << 3,
        PendingSendsChanged = 1u << 4,
        PendingRoomSendsChanged = 1u << 5,
        ApprovalResponsesChanged = 1u << 6,
        MemoryTextChanged = 1u << 7,
        StopStatesChanged = 1u << 8,
        AccountRosterChanged = 1u << 14,
        BotFileConflictsChanged = 1u << 15,
    };
    Q_DECLARE_FLAGS(Changes, Change)

    // Builds what the session of an account is handed: its operations and the contracts of the further
    // capabilities its server offers (a new session root over a real server).
    using TransportFactory = std::function<SessionContracts(const ZerezuvAccount &)>;
    using Sleeper = std::function<QCoro::Task<>(std::chrono::milliseconds, ZuzodozizOrir::CancellationToken)>;

    struct Collaborators {
        // Builds the server client of an account; throws when the account's origin is refused.
        TransportFactory makeTransport;
        // Waits before a reconnect; a cancelled token ends the wait with OperationCancelled.
        Sleeper sleep;
        // Where the account holder's answer to the roster upload offer is kept.
        std::shared_ptr<AccountRosterConsentStorage> rosterConsentStorage;
        // The clock of the bot index's time stamps.
        std::function<QDateTime()> rosterClock;
    };

    explicit LiveSessionModel(Collaborators collaborators, QObject *parent = nullptr);
    ~LiveSessionModel() override;

    // ---- Published state ---------------------------------------------------------------------------
    const ConnectionState &state() const { return m_state; }
    const std::optional<ZerezuvAccount> &account() const { return m_account; }
    // The signed-in account's root while connected over a real server: the family clients of the feature
    // models that the windows make. Gone at every disconnect.
    const std::shared_ptr<SessionRoot> &sessionRoot() const { return m_contracts.root; }
    const ZuzodozizOrir::Fleet &fleet() const { return m_fleet.fleet(); }
    // Change notices by thread, teammate and room, delivered once per turn per entity with what changed.
    SessionChanges *changes() { return &m_changes; }
    FleetStore *fleetStore() { return &m_fleet; }
    SendStore *sendStore() { return &m_sends; }
    ApprovalStore *approvalStore() { return &m_approvals; }
    StopStore *stopStore() { return &m_stops; }
    AccountRosterStore *accountRosterStore() { return &m_roster; }
    BotFileConflictStore *botFileConflictStore() { return &m_botFiles; }
    // The thread's messages (empty for a thread without a transcript).
    const QList<ZuzodozizOrir::Message> &transcript(const QString &threadId) const;
    bool hasTranscript(const QString &threadId) const { return m_transcripts.count(threadId) > 0; }
    QStringList transcriptThreadIds() const;
    // The thread's store, made on first use, so that a view can follow a thread before its first message.
    TranscriptStore *transcriptStore(const QString &threadId);
    const QList<PendingSend> &pendingSends() const { return m_sends.teammateSends(); }
    const QList<PendingRoomSend> &pendingRoomSends() const { return m_sends.roomSends(); }
    const QHash<QString, ApprovalResponseState> &approvalResponses() const { return m_approvals.responses(); }
    const QHash<QString, QString> &memoryText() const { return m_memoryText; }
    const QHash<QString, StopReplyState> &stopStates() const { return m_stops.states(); }
    // ---- Operations --------------------------------------------------------------------------------
    // Called by every disconnect before anything else, so that a running sign-in attempt is dropped.
    void setOnSessionWillChangeExternally(std::function<void()> callback);
    // ---- The account's bot index and the teammates' files --------------------------------------------
    const QList<ZuzodozizOrir::AccountBot> &accountBots() const { return m_roster.accountBots(); }
    AccountRosterConsent rosterConsent() const { return m_roster.consent(); }
    const QList<QString> &botFileConflicts() const { return m_botFiles.conflicts(); }
    // Index records of teammates that live on other devices.
    QList<ZuzodozizOrir::AccountBot> otherDeviceBots() const;
    // This computer's teammates the index does not list yet.
    qsizetype rosterUploadCount() const;
    // Whether to offer publishing this computer's teammates to the account's other devices.
    bool offersRosterUpload() const;
    void acceptRosterUpload();
    void declineRosterUpload();
    // Settles a teammate file changed on two devices.
    QCoro::Task<> resolveBotFile(QString id, ZuzodozizOrir::BotFileKeep keep);

    // Ends any current session and connects the account.
    void connect(const ZerezuvAccount &account);
    // Ends the session and empties its state; the saved session in the keychain stays.
    void disconnect();
    // While the stream waits to reconnect: reconnects now (the server it waits for is back).
    void reconnectNow();
    // While connecting: disconnects and answers true; otherwise changes nothing.
    bool cancelConnecting();
    // The server named on the connecting screen: host[:port] of the origin, else the origin text.
    std::optional<QString> connectingServerName() const;
    // Each main window reports when it starts and stops showing the session; the last one leaving ends it.
    void updateWindowParticipation(const QUuid &windowId, bool isLive);

    // ---- Conversation actions ----------------------------------------------------------------------
    // The windows keep what their composers hold; these take what is sent and say how it ended.
    //
    // Sends a composer's draft and attachments, joined into one message, to the teammate of the thread and
    // tracks it in `pendingSends` until it appears. `accepted` once the server took it; `failed` with the
    // sentence the entry shows; `notSent` for an empty message or a thread that is not a teammate's. Never
    // throws.
    QCoro::Task<SendOutcome> sendMessage(QString threadId, QString draft,
                                         QList<ComposerAttachment> attachments);
    // Sends words to a teammate as they are, tracked like a composer's message; a failed one stays until
    // dismissed, since no composer holds the words (a call's words go to the call's teammate).
    QCoro::Task<> sendWords(QString botId, QString text);
    // Removes a failed send that was kept for the user.
    void dismissPendingSend(const QString &id);
    // Removes a failed send that was kept for the user and hands it back (its draft and attachments), for
    // its window to put into the composer again; nothing for a send still on its way or already gone.
    std::optional<PendingSend> takeBackSend(const QString &id);
    // Makes an attachment of one file: images are uploaded, small text files go inline, others by path
    // where the server can read them; a problem becomes the sentence of a notice. Never throws.
    QCoro::Task<AttachmentOffer> offerAttachment(QString filePath);
    // Pins or hides a teammate; the placement before the change, or nothing when nothing was sent.
    QCoro::Task<std::optional<SidebarPlacement>>
    setSidebarPlacement(QString botId, std::optional<bool> pinned, std::optional<bool> hidden);
    struct PendingCard {
        ZuzodozizOrir::Bot bot;
        ZuzodozizOrir::Message message;
    };
    // Each teammate's newest approval card that waits for an answer, in fleet order.
    QList<PendingCard> pendingCards() const;

    // Posts a room composer's draft to the room of the thread; `accepted` once the room took it, `failed`
    // with the status's sentence otherwise (the composer keeps the draft), `notSent` for a blank or blocked
    // draft or a thread that is not a room's.
    QCoro::Task<SendOutcome> sendRoomMessage(QString threadId, QString draft);
    // One send per room at a time, and no second copy of a text the room may already hold.
    bool isRoomSendBlocked(const QString &threadId, const QString &draft) const;
    void dismissRoomSend(const QString &id);

    // Answers an approval card with one of its options, at most once per request from this computer.
    // `windowThread`: the thread selected in the window that shows the card, which keys the answer of a
    // teammate no longer in the fleet.
    QCoro::Task<> respond(const QString &botId, const ZuzodozizOrir::Message &card,
                          std::optional<QString> option, std::optional<QString> windowThread = std::nullopt);
    // Declines the proposed action and asks for the edited one; nothing when the edit changes nothing.
    QCoro::Task<> respondWithRevision(const QString &botId, const ZuzodozizOrir::Message &card,
                                      const ApprovalRevision &revision,
                                      std::optional<QString> windowThread = std::nullopt);
    // Resends a stored answer, unchanged, only when it was refused for a reason the user can fix.
    QCoro::Task<> retryApproval(const QString &threadId, const QString &requestId);
    std::optional<ApprovalResponseState> approvalResponseState(const QString &threadId,
                                                               const QString &requestId) const;
    // The newest answer status of a thread.
    std::optional<ApprovalResponseNotice> latestApprovalNotice(const QString &threadId) const;

    // ---- Rooms, agents and teammate settings (throw RoomManagementError only) --------------------------
    QCoro::Task<RoomCreation> createRoom(RoomDraft draft);
    QCoro::Task<ZuzodozizOrir::Room> updateRoom(QString id, RoomDraft draft);
    QCoro::Task<> deleteRoom(QString id);
    QCoro::Task<AgentCreation> createAgent(QString name);
    QCoro::Task<QList<BotModelChoice>> modelChoices();
    // Sends only what changed between the two forms; nothing (and no request) when nothing did.
    QCoro::Task<std::optional<ZuzodozizOrir::Bot>> updateBot(QString id, BotSettingsDraft original,
                                                             BotSettingsDraft draft);
    QCoro::Task<> deleteBot(QString id);
    // Reads a teammate's memory text into `memoryText`; failures are silent.
    QCoro::Task<> loadMemory(QString botId);

    StopReplyState stopState(const QString &botId) const { return m_stops.state(botId); }
    // Stops a busy teammate's turn; one request per teammate at a time.
    QCoro::Task<> stop(const QString &botId);
    // Retries a pending cleanup with the stored receipt.
    QCoro::Task<> retryStopCleanup(const QString &botId);
    // Removes a teammate's stop notice unless a request is in flight.
    void dismissStop(const QString &botId);

    // The signed-in account's contracts, where a feature store finds the one it brings; each is null while
    // signed out or when the server client does not offer it.
    const SessionContracts &contracts() const { return m_contracts; }

    // ---- Used by the other parts of the session ------------------------------------------------------
    bool isCurrent(const QUuid &connectionId) const;
    QUuid connectionId() const { return m_connectionId; }
    void applyRoster(const ZuzodozizOrir::Fleet &roster);
    void refreshAccountRoster(const QUuid &connectionId);
    void syncAccountRoster(const QUuid &connectionId);

    static constexpr int transcriptPage = 50;
    // The wait before the next stream after `attempt` drops since the last hello: 2, 4, 8, 16, then 30 s.
    static std::chrono::seconds reconnectDelay(int attempt);

Q_SIGNALS:
    // Coalesced: emitted once per turn of the event loop with every kind of change since the last one,
    // right after the keyed notices of the same turn.
    void changed(LiveSessionModel::Changes changes);
    // A roster was merged: a window that shows no conversation chooses its first one.
    void rosterApplied();
    // A room or an agent was made from this computer: the windows show its conversation.
    void threadOpened(const QString &threadId);
    // A teammate or room went with its thread; a window that showed it shows `next` (or nothing).
    void threadRemoved(const QString &threadId, const std::optional<QString> &next);
    // The session ended: the windows forget what they showed and held of it.
    void ended();

private:
    static QCoro::Task<> bootstrapIn(QPointer<LiveSessionModel> self,
                                     std::shared_ptr<NativeSessionTransport> transport, QUuid connectionId,
                                     ZuzodozizOrir::CancellationToken token);
    static QCoro::Task<> streamIn(QPointer<LiveSessionModel> self,
                                  std::shared_ptr<NativeSessionTransport> transport,
                                  std::optional<QString> resumeId, QUuid connectionId,
                                  ZuzodozizOrir::CancellationToken token);
    static QCoro::Task<> reconnectIn(QPointer<LiveSessionModel> self, Sleeper sleep,
                                     std::chrono::seconds delay, QUuid connectionId,
                                     ZuzodozizOrir::CancellationToken token);
    static QCoro::Task<> rehydrateIn(QPointer<LiveSessionModel> self,
                                     std::shared_ptr<NativeSessionTransport> transport, QUuid connectionId,
                                     ZuzodozizOrir::CancellationToken token);

    static QCoro::Task<SendOutcome> sendIn(QPointer<LiveSessionModel> self,
                                           std::shared_ptr<NativeSessionTransport> transport,
                                           PendingSend entry, QString botId, QUuid connectionId);
    static QCoro::Task<> runStopIn(QPointer<LiveSessionModel> self,
                                   std::shared_ptr<NativeSessionTransport> transport, ZuzodozizOrir::Bot bot,
                                   StopReplyOperation operation, std::optional<StopReplyRecovery> oldRecovery,
                                   QUuid connectionId);
    QCoro::Task<> runStop(const ZuzodozizOrir::Bot &bot, StopReplyOperation operation);
    static QCoro::Task<SendOutcome> sendRoomIn(QPointer<LiveSessionModel> self,
                                               std::shared_ptr<ZuzodozizOrir::ComposerTransport> composer,
                                               PendingRoomSend entry, QString rawDraft,
                                               ZuzodozizOrir::ComposerTarget target, QUuid connectionId);
    void replacePendingRoomSend(const PendingRoomSend &entry);
    static QCoro::Task<> submitApprovalIn(QPointer<LiveSessionModel> self,
                                          std::shared_ptr<NativeSessionTransport> transport,
                                          ApprovalAttempt attempt, QUuid connectionId);
    QCoro::Task<> startApproval(const QString &botId, const ZuzodozizOrir::Message &card, QString behavior,
                                std::optional<QString> message, std::optional<QString> windowThread);
    QCoro::Task<> submitApproval(const ApprovalAttempt &attempt);
    void setApprovalState(const ApprovalAttempt &attempt, ApprovalResponseState state);
    void replacePending(const PendingSend &entry);
    static QString newAttachmentId();
    // The contract while a session runs and its server offers it; `unavailable` otherwise.
    template <typename Contract>
    std::shared_ptr<Contract> required(const std::shared_ptr<Contract> &contract) const;
    template <typename T>
    static QCoro::Task<T> managed(QPointer<LiveSessionModel> self, QUuid connectionId,
                                  QCoro::Task<T> operation);
    static QCoro::Task<> managedVoid(QPointer<LiveSessionModel> self, QUuid connectionId,
                                     QCoro::Task<> operation);
    static void throwManaged(QPointer<LiveSessionModel> self, QUuid connectionId, std::exception_ptr error);
    void upsertManagedRoom(const ZuzodozizOrir::Room &room);
    void upsertManagedBot(const ZuzodozizOrir::Bot &bot);
    static QCoro::Task<RoomCreation> createRoomIn(QPointer<LiveSessionModel> self,
                                                  std::shared_ptr<RoomManagementTransport> rooms,
                                                  RoomDraft draft, QUuid connectionId);
    static QCoro::Task<ZuzodozizOrir::Room> updateRoomIn(QPointer<LiveSessionModel> self,
                                                         std::shared_ptr<RoomManagementTransport> rooms,
                                                         QString id, RoomChanges changes, QUuid connectionId);
    static QCoro::Task<> deleteRoomIn(QPointer<LiveSessionModel> self,
                                      std::shared_ptr<RoomManagementTransport> rooms, QString id,
                                      QUuid connectionId);
    static QCoro::Task<AgentCreation> createAgentIn(QPointer<LiveSessionModel> self,
                                                    std::shared_ptr<RoomManagementTransport> rooms,
                                                    QString name, QUuid connectionId);
    static QCoro::Task<QList<BotModelChoice>> modelChoicesIn(QPointer<LiveSessionModel> self,
                                                             std::shared_ptr<BotSettingsTransport> settings,
                                                             QUuid connectionId);
    static QCoro::Task<std::optional<ZuzodozizOrir::Bot>>
    updateBotIn(QPointer<LiveSessionModel> self, std::shared_ptr<BotSettingsTransport> settings, QString id,
                nlohmann::json changes, QUuid connectionId);
    static QCoro::Task<> deleteBotIn(QPointer<LiveSessionModel> self,
                                     std::shared_ptr<BotSettingsTransport> settings, QString id,
                                     QUuid connectionId);
    static QCoro::Task<AttachmentOffer> offerAttachmentIn(QPointer<LiveSessionModel> self, QString filePath,
                                                          QUuid connectionId);
    static QCoro::Task<std::optional<SidebarPlacement>>
    placementIn(QPointer<LiveSessionModel> self, std::shared_ptr<BotSettingsTransport> settings,
                QString botId, nlohmann::json changes, SidebarPlacement before, QUuid connectionId);
    static QCoro::Task<> loadMemoryIn(QPointer<LiveSessionModel> self,
                                      std::shared_ptr<NativeSessionTransport> transport, QString botId,
                                      QUuid connectionId);
    void sendFailed(PendingSend entry, SendStatus status);
    const ZuzodozizOrir::Bot *botWithId(const QString &botId) const;

    void openStream(const QUuid &connectionId);
    void streamOpened(const QString &cursor, bool resumed, const QUuid &connectionId);
    void streamDropped(const QUuid &connectionId);
    void rehydrate(const QUuid &connectionId);
    void apply(const ZuzodozizOrir::Frame &frame);
    // The frames that change the fleet or a transcript; true when the frame was one of them.
    bool applyContent(const ZuzodozizOrir::Frame &frame);
    void applyMessage(const ZuzodozizOrir::Frame::Message &frame);
    void applyReloadedRoster(const ZuzodozizOrir::Fleet &roster);

    QList<ZuzodozizOrir::IndexableBot> indexableBots() const;
    void applyRereadBot(const ZuzodozizOrir::Bot &bot);

    void setState(ConnectionState state);
    void markChanged(Changes changes);
    void emitChanges();
    void fleetAssigned();
    void watchTranscript(TranscriptStore *store);
    void noteFleetRow(qsizetype row, SessionChanges::Flags flags);
    void noteWholeFleet(SessionChanges::Flags flags);
    void clearTranscripts();
    void removeTranscript(const QString &threadId);

    Collaborators m_collaborators;
    std::function<void()> m_onSessionWillChangeExternally;

    ConnectionState m_state;
    std::optional<ZerezuvAccount> m_account;
    // The current account's contracts; `m_transport` is their session operations.
    SessionContracts m_contracts;
    std::shared_ptr<NativeSessionTransport> m_transport;
    QUuid m_connectionId = QUuid::createUuid();

    FleetStore m_fleet;
    std::map<QString, std::unique_ptr<TranscriptStore>> m_transcripts;
    SendStore m_sends;
    ApprovalStore m_approvals;
    QHash<QString, QString> m_memoryText;
    StopStore m_stops;
    AccountRosterStore m_roster;
    BotFileConflictStore m_botFiles;

    // One generation fence per purpose; a disconnect cancels all of them.
    ZuzodozizOrir::CancellationSource m_bootstrapTask;
    ZuzodozizOrir::CancellationSource m_streamTask;
    ZuzodozizOrir::CancellationSource m_reconnectTask;
    ZuzodozizOrir::CancellationSource m_rehydrateTasks;

    // While a roster reload is on its way: the content frames applied since it was asked for. The reply
    // may predate them, so they are applied again on top of it and nothing they added is lost.
    std::optional<QList<ZuzodozizOrir::Frame>> m_framesSinceReload;

    int m_reconnectAttempt = 0;
    // Why the last stream was not even sent (the listener at the server's address is not this user's).
    std::optional<QString> m_streamWithheld;
    std::optional<QString> m_lastStreamId;
    std::optional<qint64> m_lastSeq;
    QSet<QUuid> m_liveWindowIds;

    SessionChanges m_changes{SessionChanges::Delivery::byOwner};

    Changes m_pendingChanges;
    bool m_emitScheduled = false;
};

} // namespace TarselMacCore

Q_DECLARE_OPERATORS_FOR_FLAGS(TarselMacCore::LiveSessionModel::Changes)
