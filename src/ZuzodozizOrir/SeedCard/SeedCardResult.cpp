/*
 * Turns a welcome-card reply from JSON into a SeedCardResult and refuses one whose parts disagree.
 * fromJson decodes the fields, looks at the raw card again for a fault the message reader hides,
 * and calls isValid last, so a returned result has passed both. isValid splits on the receipt:
 * without one the reply must show no trace of an answer, with one the receipt, the card and the
 * user message must tell the same story.
 */
#include "ZuzodozizOrir/SeedCard/SeedCardResult.h"

#include "ZuzodozizOrir/Json/JsonReaders.h"
#include "ZuzodozizOrir/Models/OptionalTruth.h"
#include "ZuzodozizOrir/SeedCard/SeedCardContract.h"

#include <cmath>

namespace ZuzodozizOrir {

namespace {

bool knownOutcome(const QString &outcome)
{
    return outcome == u"recorded" || outcome == u"already-recorded" || outcome == u"starting" ||
           outcome == u"already-requested";
}

} // namespace

bool SeedCardResult::isValid() const
{
    if (!ok)
        return false;
    if (outcome && !knownOutcome(*outcome))
        return false;
    if (!SeedCardContract::canonical(cardMessage))
        return false;
    const OptionCard &card = *cardMessage.card; // canonical implies a card
    if (card.purpose && *card.purpose != SeedCardContract::purpose())
        return false;
    if (isTrue(card.dismissed))
        return false;

    // A card that still waits cannot come with an outcome: "recorded" beside a card without a
    // receipt fails here, as does a lone user message or answered text.
    if (!card.seedAnswer)
        return !outcome && !userMessage && !card.answered;

    const SeedAnswerReceipt &receipt = *card.seedAnswer;
    if (!receipt.isValid() || !userMessage)
        return false;
    const Message &user = *userMessage;
    if (user.seedContextInvalid || user.role != Message::Role::user || user.kind != Message::Kind::text ||
        user.from || !std::isfinite(user.at))
        return false;
    // The receipt names the answer by message id, so another message with the same text is
    // refused.
    if (user.id.isEmpty() || user.id == cardMessage.id || user.id != receipt.messageId)
        return false;
    if (!user.text || !SeedCardContract::isValidAnswer(*user.text))
        return false;
    return card.answered && SeedCardContract::exactText(*card.answered, *user.text);
}

SeedCardResult SeedCardResult::fromJson(const nlohmann::json &value)
{
    Json::expectObject(value);
    SeedCardResult result;
    result.ok = Json::required<bool>(value, "ok");
    if (Json::contains(value, "outcome"))
        result.outcome = Json::required<QString>(value, "outcome");
    result.cardMessage = Json::required<Message>(value, "cardMessage");
    if (!Json::contains(value, "userMessage"))
        throw DecodingError::dataCorrupted(QStringLiteral("Missing welcome user message"));
    result.userMessage = Json::optional<Message>(value, "userMessage");

    // The message reader forgives a malformed card field by dropping it; the reply must not, because
    // the card it confirms is what the phone then stores.
    Json::requiredWith(value, "cardMessage", [](const nlohmann::json &cardMessage) {
        // The lambdas run for what they throw; the returned true carries no meaning.
        return Json::requiredWith(cardMessage, "card", [](const nlohmann::json &card) {
            Json::expectObject(card);
            if (Json::contains(card, "answered"))
                Json::required<QString>(card, "answered");
            return true;
        });
    });

    if (!result.isValid())
        throw DecodingError::dataCorrupted(QStringLiteral("Invalid welcome answer response"));
    return result;
}

} // namespace ZuzodozizOrir
