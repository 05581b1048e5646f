/*
 * Posts, edits and deletes conversation data, in two styles. The plain writes build a path and a
 * small JSON body, go through post, and either drop the reply or pick one member out of it.
 * sendOrdinaryIn is stricter: it validates, builds the message, asks the health route for the
 * version and only then posts, with cancellation checks between the steps. A reply that cannot be
 * decoded is reported as an error even though the write itself may have taken effect.
 */
#include "ZuzodozizOrir/CompanionClient/CompanionWrites.h"
#include "ZuzodozizOrir/CompanionClient/CompanionReplyDecoding.h"

#include "ZuzodozizOrir/CompanionClient/CompanionStatusReads.h"
#include "ZuzodozizOrir/Composer/ComposerSendError.h"
#include "ZuzodozizOrir/Composer/ComposerText.h"

#include <nlohmann/json.hpp>

namespace ZuzodozizOrir {

namespace {

using nlohmann::json;
using Seg = CompanionClient;

// A parameter named text hides this helper, so sendOrdinaryIn has to convert its text inline.
json text(const QString &value)
{
    return value.toStdString();
}

// One member of a reply object read with the records' own reader; anything unreadable is the client's
// unreadable-reply error.
template <typename T> T member(const QByteArray &body, std::string_view key)
{
    try {
        const json value = json::parse(body.toStdString());
        return Json::required<T>(value, key);
    } catch (const DecodingError &) {
        throw CompanionClient::unreadableReply();
    } catch (const json::exception &) {
        throw CompanionClient::unreadableReply();
    }
}

// path and body are taken by value and live in the coroutine frame. method is a bare pointer, used
// before the first suspension, and the callers pass string literals.
QCoro::Task<QByteArray> post(CompanionClient client, const char *method, QString path,
                             std::optional<json> body = std::nullopt)
{
    CompanionRequest request = client.makeRequest(QByteArray(method), path, {}, body);
    const CompanionResponse response = co_await CompanionClient::sendIn(client, std::move(request));
    co_return response.body;
}

QString botPath(const QString &botId)
{
    return QStringLiteral("/api/bots/") + Seg::pathSegment(botId);
}

} // namespace

bool CompanionWrites::speaksVersion(const CompanionResponse &response, std::string_view versionKey)
{
    if (response.status != 200)
        return false;
    // The false argument turns off parse exceptions: malformed JSON gives a discarded value, which
    // fails the object test below and so counts as "does not speak it".
    const json value = json::parse(response.body.toStdString(), nullptr, false);
    if (!value.is_object())
        return false;
    const auto app = value.find("app");
    const auto version = value.find(versionKey);
    // The type tests come before get, which would throw on a value of another type. An integer 1
    // passes; 1.0, "1", true and 2 do not.
    return app != value.end() && app->is_string() && app->get<std::string>() == "tarsel" &&
           version != value.end() && version->is_number_integer() && version->get<long long>() == 1;
}

QCoro::Task<ComposerAcknowledgment> CompanionWrites::sendOrdinaryIn(CompanionClient client, QString text,
                                                                    ComposerTarget target,
                                                                    CancellationToken token)
{
    // This must come before the path is built, because ownerId goes into it unescaped. The
    // normalized text only serves the blank test; the text is sent as it was given.
    if (!target.isValid() || ComposerText::normalized(text).isEmpty())
        throw APIError::badURL();
    token.throwIfCancelled();
    const QString kind = target.kind == ComposerTarget::Kind::bot ? QStringLiteral("/api/bots/")
                                                                  : QStringLiteral("/api/groups/");
    // The message is built ahead of the health request so that its size can be judged before
    // anything goes over the network.
    CompanionRequest message = client.makeRequest(
        "POST", kind + target.ownerId + QStringLiteral("/messages"), {},
        json{{"text", text.toStdString()}, {"expectedThreadId", target.threadId.toStdString()}});
    // The limit applies to the encoded body in bytes, so JSON escapes, multi-byte characters and
    // the thread id count towards it. Exactly 1,000,000 bytes pass; 1,000,001 are refused.
    if (message.body && message.body->size() > largestSendBody)
        throw ComposerSendError(ComposerSendError::Kind::tooLarge);

    CompanionRequest health = CompanionStatusReads::statusRequest(client, QStringLiteral("/api/health"));
    const CompanionResponse healthReply =
        co_await CompanionClient::performIn(client, std::move(health), token);
    // Cancellation is looked at before the reply's status, so a cancelled send ends as cancelled
    // and not as an HTTP error.
    token.throwIfCancelled();
    CompanionClient::check(healthReply);
    // Comes after check so that a failed health request keeps its own error. What check lets
    // through but speaksVersion rejects is reported as a computer that needs an upgrade.
    if (!speaksVersion(healthReply, "messageSendVersion"))
        throw ComposerSendError(ComposerSendError::Kind::upgradeRequired);

    // The last point at which cancelling guarantees that the message was not sent.
    token.throwIfCancelled();
    const CompanionResponse reply = co_await CompanionClient::performIn(client, std::move(message), token);
    // From here on, cancellation or an error no longer proves that the message was not delivered,
    // so a caller must not treat it as unsent.
    token.throwIfCancelled();
    CompanionClient::check(reply);
    // Even a 200 is refused here, because only 202 counts as confirmation.
    if (reply.status != 202)
        throw APIError::transport(QStringLiteral("The computer did not confirm this send."));
    // The thread id and the original text are handed over so that the acknowledgment can be held
    // against what was sent.
    co_return ComposerAcknowledgment::decode(reply.body, target.threadId, text);
}

// Unlike sendOrdinaryIn, this makes no version check, names no expected thread and does not test
// the text for blanks.
QCoro::Task<> CompanionWrites::sendToBotIn(CompanionClient client, QString message, QString botId)
{
    auto sending = post(client, "POST", botPath(botId) + u"/messages", json{{"text", text(message)}});
    co_await std::move(sending);
}

QCoro::Task<> CompanionWrites::sendToRoomIn(CompanionClient client, QString message, QString roomId)
{
    auto sending =
        post(client, "POST", QStringLiteral("/api/groups/") + Seg::pathSegment(roomId) + u"/messages",
             json{{"text", text(message)}});
    co_await std::move(sending);
}

QCoro::Task<Message> CompanionWrites::toggleReactionIn(CompanionClient client, QString threadId,
                                                       QString messageId, QString emoji)
{
    auto sending = post(client, "POST",
                        QStringLiteral("/api/threads/") + Seg::pathSegment(threadId) + u"/messages/" +
                            Seg::pathSegment(messageId) + u"/reactions",
                        json{{"emoji", text(emoji)}});
    const QByteArray body = co_await std::move(sending);
    // The message comes from the reply, so the caller gets the reactions as the computer reports
    // them and need not work out the toggle itself.
    co_return member<Message>(body, "message");
}

QCoro::Task<> CompanionWrites::editIn(CompanionClient client, QString botId, QString messageId,
                                      QString newText)
{
    auto sending =
        post(client, "POST", botPath(botId) + u"/messages/" + Seg::pathSegment(messageId) + u"/edit",
             json{{"text", text(newText)}});
    co_await std::move(sending);
}

QCoro::Task<QString> CompanionWrites::setActiveBranchIn(CompanionClient client, QString botId,
                                                        QString messageId)
{
    auto sending =
        post(client, "POST", botPath(botId) + u"/active-branch", json{{"messageId", text(messageId)}});
    const QByteArray body = co_await std::move(sending);
    // Returns the leaf named in the reply and does not echo messageId.
    co_return member<QString>(body, "activeLeafId");
}

QCoro::Task<Bot> CompanionWrites::createTaskIn(CompanionClient client, QString botId,
                                               std::optional<QString> title)
{
    // A body is sent even without a title: null or "" gives {}, while a single blank gives
    // {"title":" "}.
    json body = json::object();
    if (title && !title->isEmpty())
        body["title"] = text(*title);
    auto sending = post(client, "POST", botPath(botId) + u"/tasks", body);
    const QByteArray reply = co_await std::move(sending);
    co_return member<Bot>(reply, "bot");
}

QCoro::Task<BoardTask> CompanionWrites::createBoardTaskIn(CompanionClient client, QString botId,
                                                          QString title)
{
    // The bot id travels in the JSON here and not in the path, so it is not turned into a path
    // segment. source and run are fixed for tasks created this way.
    auto sending =
        post(client, "POST", QStringLiteral("/api/board-tasks"),
             json{{"botId", text(botId)}, {"title", text(title)}, {"source", "tarsel"}, {"run", false}});
    const QByteArray reply = co_await std::move(sending);
    co_return member<BoardTask>(reply, "task");
}

// Switching, renaming and deleting share one path, and only the method (POST, PATCH, DELETE) tells
// them apart; a wrong method here would be a different operation.
QCoro::Task<Bot> CompanionWrites::switchTaskIn(CompanionClient client, QString botId, QString threadId)
{
    auto sending = post(client, "POST", botPath(botId) + u"/tasks/" + Seg::pathSegment(threadId));
    const QByteArray reply = co_await std::move(sending);
    co_return member<Bot>(reply, "bot");
}

// The reply is dropped, so the caller gets no updated bot, unlike with create, switch and delete.
QCoro::Task<> CompanionWrites::renameTaskIn(CompanionClient client, QString botId, QString threadId,
                                            QString title)
{
    auto sending = post(client, "PATCH", botPath(botId) + u"/tasks/" + Seg::pathSegment(threadId),
                        json{{"title", text(title)}});
    co_await std::move(sending);
}

QCoro::Task<Bot> CompanionWrites::deleteTaskIn(CompanionClient client, QString botId, QString threadId)
{
    auto sending = post(client, "DELETE", botPath(botId) + u"/tasks/" + Seg::pathSegment(threadId));
    const QByteArray reply = co_await std::move(sending);
    co_return member<Bot>(reply, "bot");
}

QCoro::Task<> CompanionWrites::interruptIn(CompanionClient client, QString botId)
{
    auto sending = post(client, "POST", botPath(botId) + u"/interrupt");
    co_await std::move(sending);
}

QCoro::Task<CloudDesktopSession> CompanionWrites::cloudDesktopIn(CompanionClient client, QString botId)
{
    auto sending = post(client, "POST", botPath(botId) + u"/computer/join");
    const QByteArray reply = co_await std::move(sending);
    // The whole reply is the session, so it is decoded directly and not through member.
    co_return CompanionClient::decodeReply<CloudDesktopSession>(reply);
}

QCoro::Task<> CompanionWrites::markBotReadIn(CompanionClient client, QString botId)
{
    auto sending = post(client, "POST", botPath(botId) + u"/read");
    co_await std::move(sending);
}

QCoro::Task<> CompanionWrites::markRoomReadIn(CompanionClient client, QString roomId)
{
    auto sending = post(client, "POST", QStringLiteral("/api/groups/") + Seg::pathSegment(roomId) + u"/read");
    co_await std::move(sending);
}

} // namespace ZuzodozizOrir
