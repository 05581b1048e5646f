/*
 * Sends the welcome card's answer, status and start requests, and hands back a reply only after
 * comparing it with what was asked. The three card calls build their path with cardPath and pass
 * the request to seedResult, which sends it, decodes the body and checks the receipt. Creating a
 * bot bypasses seedResult and only decodes its reply. The transport methods at the end forward to
 * these static coroutines with the client they hold. Because the static functions are coroutines,
 * even a refusal made before sending reaches the caller when the task is awaited, not at the call.
 */
#include "ZuzodozizOrir/CompanionClient/CompanionSeedCards.h"
#include "ZuzodozizOrir/CompanionClient/CompanionReplyDecoding.h"

#include "ZuzodozizOrir/CompanionLink/CompanionIdentifiers.h"
#include "ZuzodozizOrir/SeedCard/SeedCardContract.h"

#include <nlohmann/json.hpp>

namespace ZuzodozizOrir {

namespace {

using nlohmann::json;

// Shared by the mismatches seedResult finds, so its text does not say which check failed.
APIError unrecognizedReceipt()
{
    return APIError::transport(QStringLiteral("The computer returned an unrecognized saved-answer receipt."));
}

// The start call appends "/start" to this path, which gives ".../cards/<card>/answer/start".
QString cardPath(const QString &botId, const QString &cardId, const QString &threadId)
{
    // The ids enter the path unescaped, so they must pass this check first. threadId is checked
    // here too although it is not in the path, because the callers put it in the body or the
    // query.
    if (!CompanionIdentifiers::validId(botId) || !CompanionIdentifiers::validId(cardId) ||
        !CompanionIdentifiers::validId(threadId))
        throw APIError::badURL();
    return QStringLiteral("/api/bots/") + botId + QStringLiteral("/cards/") + cardId +
           QStringLiteral("/answer");
}

// The reply must be this card's; a write must come back with its outcome, receipt and answer message;
// an answer must come back exactly as it was sent.
QCoro::Task<SeedCardResult> seedResult(CompanionClient client, CompanionRequest request, QString cardId,
                                       std::optional<QString> answer)
{
    // The method has to be read before the request is moved into sendIn on the next line.
    const bool write = request.method != "GET";
    auto responseTask = CompanionClient::sendIn(client, std::move(request));
    const CompanionResponse response = co_await std::move(responseTask);
    const SeedCardResult result = CompanionClient::decodeReply<SeedCardResult>(response.body);
    if (result.cardMessage.id != cardId)
        throw unrecognizedReceipt();
    // The answer and start calls are POSTs and need all of these parts; a status GET may lack
    // them, so a card without an answer is still a valid status. The order matters: card is tested
    // before seedAnswer is read through it.
    if (write && (!result.outcome || !result.cardMessage.card || !result.cardMessage.card->seedAnswer ||
                  !result.userMessage))
        throw unrecognizedReceipt();
    // Only answerSeedCardIn supplies a text. The status and start calls pass nullopt and skip the
    // comparison.
    if (answer) {
        const QString returned =
            result.userMessage && result.userMessage->text ? *result.userMessage->text : QString();
        // A reply message without text is compared as an empty string, so it is not accepted
        // unexamined.
        if (!SeedCardContract::exactText(returned, *answer))
            throw unrecognizedReceipt();
    }
    co_return result;
}

} // namespace

QCoro::Task<SeedCardResult> CompanionSeedCards::answerSeedCardIn(CompanionClient client, QString botId,
                                                                 QString cardId, QString threadId,
                                                                 QString answer)
{
    if (!SeedCardContract::isValidAnswer(answer))
        throw APIError::transport(QStringLiteral("Enter a nonblank answer of up to 4,000 characters."));
    const json body{{"threadId", threadId.toStdString()}, {"answer", answer.toStdString()}};
    // Build the request before the moves on the next line, because cardPath still reads cardId.
    // The answer is already copied into the body, so the original can move on as the text the
    // reply must match.
    CompanionRequest request = client.makeRequest("POST", cardPath(botId, cardId, threadId), {}, body);
    auto task = seedResult(std::move(client), std::move(request), std::move(cardId), std::move(answer));
    co_return co_await std::move(task);
}

QCoro::Task<SeedCardResult> CompanionSeedCards::seedCardStatusIn(CompanionClient client, QString botId,
                                                                 QString cardId, QString threadId)
{
    // The thread id travels as a query item here because a GET carries no body; the POST calls put
    // it in their JSON.
    CompanionRequest request = client.makeRequest("GET", cardPath(botId, cardId, threadId),
                                                  {{QStringLiteral("threadId"), threadId}});
    auto task = seedResult(std::move(client), std::move(request), std::move(cardId), std::nullopt);
    co_return co_await std::move(task);
}

QCoro::Task<SeedCardResult> CompanionSeedCards::startSeedCardIn(CompanionClient client, QString botId,
                                                                QString cardId, QString threadId,
                                                                qint64 expectedAttempt)
{
    // The upper bound is 2^53 - 2, so the attempt and the attempt after it (2^53 - 1) both stay
    // exact in a JSON reader that stores numbers as doubles. 0 is accepted and -1 is refused.
    if (expectedAttempt < 0 || expectedAttempt > largestExpectedAttempt)
        throw APIError::transport(QStringLiteral("The saved task attempt is invalid. Check its status."));
    const json body{{"threadId", threadId.toStdString()}, {"expectedAttempt", expectedAttempt}};
    CompanionRequest request =
        client.makeRequest("POST", cardPath(botId, cardId, threadId) + QStringLiteral("/start"), {}, body);
    auto task = seedResult(std::move(client), std::move(request), std::move(cardId), std::nullopt);
    co_return co_await std::move(task);
}

// Posts without a body and has no receipt to compare, so a second call is simply a second creation
// request.
QCoro::Task<CreatedBot> CompanionSeedCards::createBotIn(CompanionClient client)
{
    CompanionRequest request = client.makeRequest("POST", QStringLiteral("/api/bots"));
    auto responseTask = CompanionClient::sendIn(client, std::move(request));
    const CompanionResponse response = co_await std::move(responseTask);
    co_return CompanionClient::decodeReply<CreatedBot>(response.body);
}

// Not a coroutine itself: the arguments and the client go straight to the static coroutine, and
// this method returns that coroutine's task.
QCoro::Task<SeedCardResult> CompanionSeedCardTransport::answerSeedCard(QString botId, QString cardId,
                                                                       QString threadId, QString answer) const
{
    return CompanionSeedCards::answerSeedCardIn(m_client, std::move(botId), std::move(cardId),
                                                std::move(threadId), std::move(answer));
}

QCoro::Task<SeedCardResult> CompanionSeedCardTransport::seedCardStatus(QString botId, QString cardId,
                                                                       QString threadId) const
{
    return CompanionSeedCards::seedCardStatusIn(m_client, std::move(botId), std::move(cardId),
                                                std::move(threadId));
}

QCoro::Task<SeedCardResult> CompanionSeedCardTransport::startSeedCard(QString botId, QString cardId,
                                                                      QString threadId,
                                                                      qint64 expectedAttempt) const
{
    return CompanionSeedCards::startSeedCardIn(m_client, std::move(botId), std::move(cardId),
                                               std::move(threadId), expectedAttempt);
}

} // namespace ZuzodozizOrir
