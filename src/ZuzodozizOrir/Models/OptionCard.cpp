/*
 * Reads and writes the question card and tells whether it still awaits an answer. Forgiving keys
 * are read in two steps: the values are copied into the card, then their statuses are combined
 * into `seedInvalid`. toJson writes that mark along with the surviving values, and the next read
 * takes it over, so a card once marked stays marked.
 */
#include "ZuzodozizOrir/Models/OptionCard.h"

#include "ZuzodozizOrir/Json/JsonReaders.h"
#include "ZuzodozizOrir/Json/JsonWriters.h"

namespace ZuzodozizOrir {

bool OptionCard::isPending() const
{
    // An absent `dismissed` and a false one both differ from true, so either leaves the card
    // pending. Any present answer ends the wait, even an empty text.
    return requestId.has_value() && !answered.has_value() && dismissed != true;
}

OptionCard OptionCard::fromJson(const nlohmann::json &value)
{
    Json::expectObject(value);
    OptionCard card;
    card.title = Json::required<QString>(value, "title");
    card.subtitle = Json::required<QString>(value, "subtitle");
    card.options = Json::required<QList<QString>>(value, "options");

    // Each result holds a value and a status. The value is empty for an absent, null or malformed
    // key alike, so the statuses must be kept for the mark below.
    const auto answered = Json::attempt<QString>(value, "answered");
    const auto dismissed = Json::attempt<bool>(value, "dismissed");
    const auto requestId = Json::attempt<QString>(value, "requestId");
    const auto tool = Json::attempt<QString>(value, "tool");
    const auto held = Json::attempt<QString>(value, "held");
    const auto allowKey = Json::attempt<QString>(value, "allowKey");
    card.answered = answered.value;
    card.dismissed = dismissed.value;
    card.requestId = requestId.value;
    card.tool = tool.value;
    card.held = held.value;
    card.allowKey = allowKey.value;

    // Stands apart from its neighbours: a malformed `why` refuses the card instead of marking it.
    card.why = Json::optional<ApprovalWhy>(value, "why");

    // A purpose of 5, for example, leaves `purpose` empty and sets the mark, while a missing
    // purpose leaves it empty without one.
    const auto purpose = Json::attempt<QString>(value, "purpose");
    const auto seedAnswer = Json::attempt<SeedAnswerReceipt>(value, "seedAnswer");
    card.purpose = purpose.value;
    card.seedAnswer = seedAnswer.value;

    // Null marks the card for every forgiving key except "answered", where null simply means unanswered.
    card.seedInvalid = Json::lenient<bool>(value, "seedInvalid").value_or(false) ||
                       requestId.isNullOrMalformed() || tool.isNullOrMalformed() ||
                       held.isNullOrMalformed() || allowKey.isNullOrMalformed() ||
                       purpose.isNullOrMalformed() || seedAnswer.isNullOrMalformed() ||
                       dismissed.isNullOrMalformed() || answered.isMalformed();
    return card;
}

nlohmann::json OptionCard::toJson() const
{
    nlohmann::json object = nlohmann::json::object();
    Json::put(object, "title", title);
    Json::put(object, "subtitle", subtitle);
    Json::put(object, "options", options);
    // Empty values leave their keys out, so a key dropped while reading does not reappear as null.
    Json::putIfPresent(object, "answered", answered);
    Json::putIfPresent(object, "dismissed", dismissed);
    Json::putIfPresent(object, "requestId", requestId);
    Json::putIfPresent(object, "tool", tool);
    Json::putIfPresent(object, "held", held);
    Json::putIfPresent(object, "allowKey", allowKey);
    Json::putIfPresent(object, "why", why);
    Json::putIfPresent(object, "purpose", purpose);
    Json::putIfPresent(object, "seedAnswer", seedAnswer);
    // Written even when false. For a card with dropped keys this is the only trace left in the
    // output.
    Json::put(object, "seedInvalid", seedInvalid);
    return object;
}

} // namespace ZuzodozizOrir
