/*
 * Builds the POST requests for read marks and welcome-card answers and judges their replies. Each
 * public method puts together a path and, for a card, a JSON body, then hands them to one of two
 * static coroutines that send the request. Those coroutines take the transport core, path and body
 * by value, so a request under way does not depend on the client object still existing.
 */
#include "TarselMacCore/Conversation/ConversationMarksClient.h"

#include "TarselMacCore/Transport/ApiPath.h"

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace TarselMacCore {

using ZuzodozizOrir::SeedCardResult;

QCoro::Task<> ConversationMarksClient::markTeammateRead(QString botId) const
{
    ApiPath path(u"/api/bots");
    path.id(botId).then(u"read");
    return markReadIn(m_core, std::move(path));
}

QCoro::Task<> ConversationMarksClient::markRoomRead(QString roomId) const
{
    ApiPath path(u"/api/groups");
    path.id(roomId).then(u"read");
    return markReadIn(m_core, std::move(path));
}

QCoro::Task<> ConversationMarksClient::markReadIn(TransportCore self, ApiPath path)
{
    // The reply is taken raw rather than decoded: an empty body or one that is not JSON still
    // confirms the mark.
    auto sending = self.sendRaw(self.request("POST", path));
    const TransportCore::RawResponse response = co_await std::move(sending);
    // Only the status decides: 204 passes, 304 throws. The body is read just for the error
    // message.
    if (response.status < 200 || response.status > 299)
        throw TarselTransportError::server(response.status, TransportCore::serverErrorMessage(response.data));
}

QCoro::Task<SeedCardResult> ConversationMarksClient::answerWelcomeCard(QString botId, QString cardId,
                                                                       QString threadId, QString answer) const
{
    ApiPath path(u"/api/bots");
    path.id(botId).then(u"cards").id(cardId).then(u"answer");
    // The path has already taken the card id, so it can be moved away here; nothing after this
    // call may read it.
    return welcomeIn(m_core, std::move(path), std::move(cardId),
                     nlohmann::json{{"threadId", threadId.toStdString()}, {"answer", answer.toStdString()}});
}

QCoro::Task<SeedCardResult> ConversationMarksClient::startWelcomeTask(QString botId, QString cardId,
                                                                      QString threadId,
                                                                      qint64 expectedAttempt) const
{
    ApiPath path(u"/api/bots");
    path.id(botId).then(u"cards").id(cardId).then(u"answer").then(u"start");
    return welcomeIn(
        m_core, std::move(path), std::move(cardId),
        nlohmann::json{{"threadId", threadId.toStdString()}, {"expectedAttempt", expectedAttempt}});
}

// Shared by both card calls, which differ only in path and body. The decoder keeps its own copy of
// the card id to compare with the reply.
QCoro::Task<SeedCardResult> ConversationMarksClient::welcomeIn(TransportCore self, ApiPath path,
                                                               QString cardId, nlohmann::json body)
{
    // A reply about another card is no answer to this one.
    auto sending = self.send<SeedCardResult>(self.request("POST", path, {}, std::move(body)),
                                             [cardId](const nlohmann::json &json) {
                                                 SeedCardResult result = SeedCardResult::fromJson(json);
                                                 // Throwing from inside the decoder makes a mismatch
                                                 // count as an unreadable reply, like one that fails
                                                 // to parse.
                                                 if (result.cardMessage.id != cardId)
                                                     throw std::runtime_error("another card");
                                                 return result;
                                             });
    co_return co_await std::move(sending);
}

} // namespace TarselMacCore
