/*
 * Gives uniform access to the four card kinds held in one variant and turns JSON into cards. The
 * parsing functions all end in CardV0Reader, which throws on refusal; the parse overloads turn
 * that refusal into an absent value, and parseList builds on them so that one bad element does not
 * cost its neighbours.
 */
#include "ZuzodozizOrir/Cards/CardV0.h"

#include "ZuzodozizOrir/Cards/CardV0Reader.h"
#include "ZuzodozizOrir/Json/JsonReaders.h"

namespace ZuzodozizOrir {

const CardV0Envelope &CardV0::envelope() const
{
    // Every payload type derives from CardV0Envelope, so one generic visitor serves them all. The
    // reference points into this card and must not outlive it.
    return std::visit([](const auto &card) -> const CardV0Envelope & { return card; }, payload);
}

bool CardV0::isAwaitingPerson() const
{
    if (const auto *approval = std::get_if<ApprovalRequestCardV0>(&payload))
        return !approval->answered.has_value();
    if (const auto *question = std::get_if<QuestionCardV0>(&payload))
        return !question->answered.has_value();
    return false;
}

bool CardV0::isAnswered() const
{
    if (const auto *approval = std::get_if<ApprovalRequestCardV0>(&payload))
        return approval->answered.has_value();
    if (const auto *question = std::get_if<QuestionCardV0>(&payload))
        return question->answered.has_value();
    return false;
}

CardV0 CardV0::fromJson(const nlohmann::json &value)
{
    return CardV0Reader::card(value);
}

std::optional<CardV0> CardV0::parse(QByteArrayView json)
{
    const auto tree = Json::parse(json);
    if (!tree)
        return std::nullopt;
    return parse(*tree);
}

std::optional<CardV0> CardV0::parse(const nlohmann::json &value)
{
    // Other exception types pass through to the caller.
    try {
        return CardV0Reader::card(value);
    } catch (const CardV0Error &) {
        return std::nullopt;
    }
}

QList<CardV0> CardV0::parseList(const nlohmann::json &value)
{
    QList<CardV0> cards;
    if (!value.is_array())
        return cards;
    for (const auto &element : value) {
        if (auto card = parse(element))
            cards.append(std::move(*card));
    }
    return cards;
}

} // namespace ZuzodozizOrir
