/*
 * Turns the live session's operations into calls on the account's family clients. Each method
 * picks a client from `m_transport`, or builds one on its HTTP core where the transport holds
 * none, moves its arguments in and returns that client's task as it is. Nothing is awaited, cached
 * or translated here, so results and failures reach the caller as the client delivers them. The
 * tasks may go on using clients inside this object, which is why the session root hands it out
 * under shared ownership.
 */
#include "TarselMacCore/Session/TarselSessionTransport.h"

#include "TarselMacCore/Conversation/ConversationMarksClient.h"
#include "TarselMacCore/LiveSession/StopReplyClient.h"

namespace TarselMacCore {

// Takes the transport by value and moves it in, so the clients used below belong to this object.
TarselSessionTransport::TarselSessionTransport(TarselTransport transport)
    : m_transport(std::move(transport))
{
}

// Returns the client's task without `co_await`, so this method is no coroutine and adds no frame
// of its own. The methods below work the same way.
QCoro::Task<ZuzodozizOrir::Fleet> TarselSessionTransport::roster(int messages)
{
    return m_transport.messages().roster(messages);
}

// Both handlers and the token are moved on to the event client, so nothing of the subscription
// stays in this object. An empty `lastEventId` is passed on as empty.
QCoro::Task<> TarselSessionTransport::events(std::optional<QString> lastEventId, EventHandler onEvent,
                                             HelloHandler onHello, ZuzodozizOrir::CancellationToken token)
{
    return m_transport.events().events(std::move(lastEventId), std::move(onEvent), std::move(onHello),
                                       std::move(token));
}

QCoro::Task<SendReceipt> TarselSessionTransport::send(QString text, QString to, QString clientIntentId)
{
    return m_transport.messages().send(std::move(text), std::move(to), std::move(clientIntentId));
}

// Goes through the same client as `roster`, `send` and `memory`. A missing `message` stays nullopt
// rather than becoming an empty string, so the client can tell the two apart.
QCoro::Task<ApprovalOutcome> TarselSessionTransport::respond(QString botId, QString requestId,
                                                             QString behavior, std::optional<QString> message)
{
    return m_transport.messages().respond(std::move(botId), std::move(requestId), std::move(behavior),
                                          std::move(message));
}

QCoro::Task<QString> TarselSessionTransport::memory(QString botId)
{
    return m_transport.messages().memory(std::move(botId));
}

// TarselTransport has no member for stopping a reply, so the static functions of StopReplyClient
// are given the core directly.
QCoro::Task<StopReplyOutcome> TarselSessionTransport::interrupt(QString botId)
{
    return StopReplyClient::interrupt(m_transport.core(), std::move(botId));
}

QCoro::Task<StopReplyOutcome> TarselSessionTransport::retryStopCleanup(QString botId, QString receipt)
{
    return StopReplyClient::retryStopCleanup(m_transport.core(), std::move(botId), std::move(receipt));
}

// Goes to the room client, while `send` goes to the teammate client: the two sends belong to
// different contracts and report different results. This one also takes a cancellation token.
QCoro::Task<ZuzodozizOrir::ComposerAcknowledgment>
TarselSessionTransport::sendOrdinary(QString text, ZuzodozizOrir::ComposerTarget to,
                                     ZuzodozizOrir::CancellationToken token) const
{
    return m_transport.rooms().sendOrdinary(std::move(text), std::move(to), std::move(token));
}

// The roster client serves two contracts here: the bot index, from this method to
// `deleteAccountBot`, and the bot files, from `botFileBot` to `resolveBotFile`.
QCoro::Task<ZuzodozizOrir::AccountRosterReadResult> TarselSessionTransport::accountBots() const
{
    return m_transport.accountRoster().accountBots();
}

QCoro::Task<bool> TarselSessionTransport::putAccountBot(ZuzodozizOrir::AccountBot record) const
{
    return m_transport.accountRoster().putAccountBot(std::move(record));
}

// Both the id and `updatedAt` are handed on unchanged; no comparison of the time is made at this
// level.
QCoro::Task<bool> TarselSessionTransport::deleteAccountBot(QString id, QString updatedAt) const
{
    return m_transport.accountRoster().deleteAccountBot(std::move(id), std::move(updatedAt));
}

QCoro::Task<std::optional<ZuzodozizOrir::Bot>> TarselSessionTransport::botFileBot(QString id) const
{
    return m_transport.accountRoster().botFileBot(std::move(id));
}

QCoro::Task<std::optional<ZuzodozizOrir::BotFilesStatus>> TarselSessionTransport::botFilesStatus() const
{
    return m_transport.accountRoster().botFilesStatus();
}

QCoro::Task<std::optional<ZuzodozizOrir::BotFilesStatus>>
TarselSessionTransport::resolveBotFile(QString id, ZuzodozizOrir::BotFileKeep keep) const
{
    return m_transport.accountRoster().resolveBotFile(std::move(id), keep);
}

QCoro::Task<ZuzodozizOrir::Room> TarselSessionTransport::createRoom(QString name, QList<QString> memberIds)
{
    return m_transport.roomManagement().createRoom(std::move(name), std::move(memberIds));
}

QCoro::Task<ZuzodozizOrir::Room> TarselSessionTransport::updateRoom(QString id, RoomChanges changes)
{
    return m_transport.roomManagement().updateRoom(std::move(id), std::move(changes));
}

QCoro::Task<> TarselSessionTransport::deleteRoom(QString id)
{
    return m_transport.roomManagement().deleteRoom(std::move(id));
}

// Creating and renaming agents belongs to the room management client, whereas `updateBot` and
// `deleteBot` go to the settings client.
QCoro::Task<ZuzodozizOrir::Bot> TarselSessionTransport::createAgent()
{
    return m_transport.roomManagement().createAgent();
}

QCoro::Task<ZuzodozizOrir::Bot> TarselSessionTransport::renameAgent(QString id, QString name)
{
    return m_transport.roomManagement().renameAgent(std::move(id), std::move(name));
}

QCoro::Task<QList<ZuzodozizOrir::Instance>> TarselSessionTransport::modelInstances()
{
    return m_transport.botSettings().modelInstances();
}

// The JSON is passed on unchecked by this layer, so whatever keys the caller puts in `changes`
// reach the settings client.
QCoro::Task<ZuzodozizOrir::Bot> TarselSessionTransport::updateBot(QString id, nlohmann::json changes)
{
    return m_transport.botSettings().updateBot(std::move(id), std::move(changes));
}

QCoro::Task<> TarselSessionTransport::deleteBot(QString id)
{
    return m_transport.botSettings().deleteBot(std::move(id));
}

QCoro::Task<SavedAttachment> TarselSessionTransport::uploadAttachment(QByteArray data, QString mime)
{
    return m_transport.attachmentUpload().uploadAttachment(std::move(data), std::move(mime));
}

// The transport keeps no client for read marks and welcome cards, so this method and the three
// after it each build one on the shared core for the call.
QCoro::Task<> TarselSessionTransport::markTeammateRead(QString botId)
{
    return ConversationMarksClient(m_transport.core()).markTeammateRead(std::move(botId));
}

QCoro::Task<> TarselSessionTransport::markRoomRead(QString roomId)
{
    return ConversationMarksClient(m_transport.core()).markRoomRead(std::move(roomId));
}

QCoro::Task<ZuzodozizOrir::SeedCardResult>
TarselSessionTransport::answerWelcomeCard(QString botId, QString cardId, QString threadId, QString answer)
{
    return ConversationMarksClient(m_transport.core())
        .answerWelcomeCard(std::move(botId), std::move(cardId), std::move(threadId), std::move(answer));
}

// `expectedAttempt` goes through as the caller gave it; no attempt count is kept in this object.
QCoro::Task<ZuzodozizOrir::SeedCardResult> TarselSessionTransport::startWelcomeTask(QString botId,
                                                                                    QString cardId,
                                                                                    QString threadId,
                                                                                    qint64 expectedAttempt)
{
    return ConversationMarksClient(m_transport.core())
        .startWelcomeTask(std::move(botId), std::move(cardId), std::move(threadId), expectedAttempt);
}

} // namespace TarselMacCore
