/*
 * Declares one object that stands behind nine separate contracts, so that consumers can each hold
 * a narrow interface while sharing a single server client. Calls come in through a contract
 * pointer, are dispatched virtually to the override here and go on to a family client of the owned
 * transport. The base list also decides what is handed out: `contractsOf` tests this type against
 * each contract at compile time. Dropping a base leaves its contract unset without a compile error
 * there, and a new base reaches consumers only once `contractsOf` has a branch for it.
 */
#pragma once

#include "TarselMacCore/Composer/AttachmentUploadTransport.h"
#include "TarselMacCore/Conversation/ReadMarkTransport.h"
#include "TarselMacCore/Conversation/WelcomeCardTransport.h"
#include "TarselMacCore/LiveSession/NativeSessionTransport.h"
#include "TarselMacCore/Rooms/RoomManagementTransport.h"
#include "TarselMacCore/Roster/AccountRosterTransport.h"
#include "TarselMacCore/Session/TarselTransport.h"
#include "TarselMacCore/TeammateSettings/BotSettingsTransport.h"
#include "ZuzodozizOrir/Accounts/BotFileTransport.h"
#include "ZuzodozizOrir/Composer/ComposerTransport.h"

namespace TarselMacCore {

// The live session's operations over the account's family clients: its seven operations, room sends, the
// bot index and the teammates' Drive files, room and agent management, teammate settings, image uploads,
// read marks and welcome answers. The session root hands each of these contracts on by itself
// (`contractsOf`).
class TarselSessionTransport : public NativeSessionTransport,
                               public ZuzodozizOrir::ComposerTransport,
                               public AccountRosterWriteTransport,
                               public ZuzodozizOrir::BotFileTransport,
                               public RoomManagementTransport,
                               public BotSettingsTransport,
                               public AttachmentUploadTransport,
                               public ReadMarkTransport,
                               public WelcomeCardTransport {
public:
    // Explicit, so a transport never turns into a session object by accident in a call or an
    // assignment.
    explicit TarselSessionTransport(TarselTransport transport);

    // A reference into this object, valid only as long as it lives. SessionRoot takes the
    // addresses of family clients through it and pairs them with ownership of the root.
    const TarselTransport &transport() const { return m_transport; }

    // From here to `retryStopCleanup` come the operations of the live session contract itself.
    QCoro::Task<ZuzodozizOrir::Fleet> roster(int messages) override;
    QCoro::Task<> events(std::optional<QString> lastEventId, EventHandler onEvent, HelloHandler onHello,
                         ZuzodozizOrir::CancellationToken token) override;
    QCoro::Task<SendReceipt> send(QString text, QString to, QString clientIntentId) override;
    QCoro::Task<ApprovalOutcome> respond(QString botId, QString requestId, QString behavior,
                                         std::optional<QString> message) override;
    QCoro::Task<QString> memory(QString botId) override;
    QCoro::Task<StopReplyOutcome> interrupt(QString botId) override;
    QCoro::Task<StopReplyOutcome> retryStopCleanup(QString botId, QString receipt) override;
    // Const here and in the roster and bot file groups, non-const elsewhere: an override has to
    // repeat the qualifier of its contract, and `override` makes a mismatch a compile error.
    QCoro::Task<ZuzodozizOrir::ComposerAcknowledgment>
    sendOrdinary(QString text, ZuzodozizOrir::ComposerTarget to,
                 ZuzodozizOrir::CancellationToken token) const override;

    QCoro::Task<ZuzodozizOrir::AccountRosterReadResult> accountBots() const override;
    QCoro::Task<bool> putAccountBot(ZuzodozizOrir::AccountBot record) const override;
    QCoro::Task<bool> deleteAccountBot(QString id, QString updatedAt) const override;

    QCoro::Task<std::optional<ZuzodozizOrir::Bot>> botFileBot(QString id) const override;
    QCoro::Task<std::optional<ZuzodozizOrir::BotFilesStatus>> botFilesStatus() const override;
    QCoro::Task<std::optional<ZuzodozizOrir::BotFilesStatus>>
    resolveBotFile(QString id, ZuzodozizOrir::BotFileKeep keep) const override;

    QCoro::Task<ZuzodozizOrir::Room> createRoom(QString name, QList<QString> memberIds) override;
    QCoro::Task<ZuzodozizOrir::Room> updateRoom(QString id, RoomChanges changes) override;
    QCoro::Task<> deleteRoom(QString id) override;
    QCoro::Task<ZuzodozizOrir::Bot> createAgent() override;
    QCoro::Task<ZuzodozizOrir::Bot> renameAgent(QString id, QString name) override;

    QCoro::Task<QList<ZuzodozizOrir::Instance>> modelInstances() override;
    QCoro::Task<ZuzodozizOrir::Bot> updateBot(QString id, nlohmann::json changes) override;
    QCoro::Task<> deleteBot(QString id) override;

    // The bytes are taken by value, so a caller that is done with them can move them in.
    QCoro::Task<SavedAttachment> uploadAttachment(QByteArray data, QString mime) override;

    QCoro::Task<> markTeammateRead(QString botId) override;
    QCoro::Task<> markRoomRead(QString roomId) override;
    QCoro::Task<ZuzodozizOrir::SeedCardResult> answerWelcomeCard(QString botId, QString cardId,
                                                                 QString threadId, QString answer) override;
    QCoro::Task<ZuzodozizOrir::SeedCardResult>
    startWelcomeTask(QString botId, QString cardId, QString threadId, qint64 expectedAttempt) override;

private:
    // The sole state, held by value. Pointers given out by SessionRoot aim at clients inside it,
    // so it must not be replaced while the object is in use.
    TarselTransport m_transport;
};

} // namespace TarselMacCore
