// The account's teammates and rooms, teammate messages, memory, approval answers and thread reads.
#include "TarselMacCore/Messages/TeammateMessagesClient.h"

#include "TarselMacCore/Transport/ApiPath.h"
#include "ZuzodozizOrir/Json/JsonReaders.h"

namespace TarselMacCore {

using namespace ZuzodozizOrir::Json;

namespace {

// Passed to the transport as the reader of a memory reply; a body without a "text" string is a
// failure, not an empty memory.
QString readMemory(const nlohmann::json &json)
{
    expectObject(json);
    return required<QString>(json, "text");
}

SendReceipt readReceipt(const nlohmann::json &json)
{
    expectObject(json);
    // The top-level "threadId" must be there, but the receipt takes the one inside "intent".
    required<QString>(json, "threadId");
    // All four strings must be present inside "intent". With "t1" at the top and "t2" inside, the
    // receipt holds "t2"; the two are not compared.
    return requiredWith(json, "intent", [](const nlohmann::json &intent) {
        expectObject(intent);
        return SendReceipt{required<QString>(intent, "intentId"), required<QString>(intent, "messageId"),
                           required<QString>(intent, "threadId"), required<QString>(intent, "state")};
    });
}

// A reply without "messages" fails, which keeps a malformed answer apart from a thread that has no
// messages.
QList<ZuzodozizOrir::Message> readMessages(const nlohmann::json &json)
{
    expectObject(json);
    return required<QList<ZuzodozizOrir::Message>>(json, "messages");
}

} // namespace

// Refusals of an operation's arguments surface when its task is awaited.

QCoro::Task<ZuzodozizOrir::Fleet> TeammateMessagesClient::roster(int messages) const
{
    // As in the other public operations here, m_core is copied into a static coroutine that also
    // owns its arguments. The returned task can therefore outlive this client.
    return rosterIn(m_core, messages);
}

QCoro::Task<ZuzodozizOrir::Fleet> TeammateMessagesClient::rosterIn(TransportCore self, int messages)
{
    // Being inside the coroutine, this throw reaches whoever awaits the task, not the call to
    // roster itself. Zero is accepted.
    if (messages < 0)
        throw std::invalid_argument("roster: a negative message count");
    auto sending = self.send<ZuzodozizOrir::Fleet>(self.request(
        "GET", QStringLiteral("/api/bots"), {{QStringLiteral("messages"), QString::number(messages)}}));
    co_return co_await std::move(sending);
}

QCoro::Task<QString> TeammateMessagesClient::memory(QString botId) const
{
    return memoryIn(m_core, std::move(botId));
}

QCoro::Task<QString> TeammateMessagesClient::memoryIn(TransportCore self, QString botId)
{
    // The id goes through ApiPath instead of plain concatenation, so a refused id stops the
    // operation before a request exists. An id of "b1" leads to /api/bots/b1/memory.
    const QString path = ApiPath(u"/api/bots").id(botId).then(u"memory").text();
    // A reader is passed because the result is one member inside the reply object. rosterIn and
    // respondIn pass none, as their result types are decoded from the reply directly.
    auto sending = self.send<QString>(self.request("GET", path), readMemory);
    co_return co_await std::move(sending);
}

QCoro::Task<SendReceipt> TeammateMessagesClient::send(QString text, QString to, QString clientIntentId) const
{
    return sendIn(m_core, std::move(text), std::move(to), std::move(clientIntentId));
}

QCoro::Task<SendReceipt> TeammateMessagesClient::sendIn(TransportCore self, QString text, QString to,
                                                        QString clientIntentId)
{
    // Here "to" is a teammate's id; messages to a room go through RoomMessageClient and a
    // different path.
    const QString path = ApiPath(u"/api/bots").id(to).then(u"messages").text();
    // The intent id is the caller's and none is made up here, so whether a repeated send carries
    // the same id or a new one is decided by the caller.
    const nlohmann::json body = {{"text", text.toStdString()},
                                 {"clientIntentId", clientIntentId.toStdString()}};
    auto sending = self.send<SendReceipt>(self.request("POST", path, {}, body), readReceipt);
    co_return co_await std::move(sending);
}

QCoro::Task<ApprovalOutcome> TeammateMessagesClient::respond(QString botId, QString requestId,
                                                             QString behavior,
                                                             std::optional<QString> message) const
{
    return respondIn(m_core, std::move(botId), std::move(requestId), std::move(behavior), std::move(message));
}

QCoro::Task<ApprovalOutcome> TeammateMessagesClient::respondIn(TransportCore self, QString botId,
                                                               QString requestId, QString behavior,
                                                               std::optional<QString> message)
{
    // Both ids are needed: botId selects the teammate in the path, while requestId in the body
    // names the approval being answered.
    const QString path = ApiPath(u"/api/bots").id(botId).then(u"respond").text();
    // The behavior string is forwarded without a check against known values, so a wrong one is not
    // noticed before the request goes out.
    nlohmann::json body = {{"requestId", requestId.toStdString()}, {"behavior", behavior.toStdString()}};
    // An absent and an empty message give the same body, with "requestId" and "behavior" only; the
    // key is never sent with an empty string.
    if (message && !message->isEmpty())
        body["message"] = message->toStdString();
    auto sending = self.send<ApprovalOutcome>(self.request("POST", path, {}, body));
    co_return co_await std::move(sending);
}

QCoro::Task<QList<ZuzodozizOrir::Message>> TeammateMessagesClient::threadMessages(QString threadId) const
{
    return threadMessagesIn(m_core, std::move(threadId));
}

QCoro::Task<QList<ZuzodozizOrir::Message>> TeammateMessagesClient::threadMessagesIn(TransportCore self,
                                                                                    QString threadId)
{
    // This path takes a thread id, not a teammate id, though both have to meet the same id rule.
    const QString path = ApiPath(u"/api/threads").id(threadId).then(u"messages").text();
    auto sending = self.send<QList<ZuzodozizOrir::Message>>(self.request("GET", path), readMessages);
    co_return co_await std::move(sending);
}

} // namespace TarselMacCore
