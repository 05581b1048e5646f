/*
 * Looks up a card's choices by id or by decision, scanning them in their given order so that the
 * first match wins when ids or decisions repeat.
 */
#include "ZuzodozizOrir/Cards/ApprovalRequestCardV0.h"

#include "ZuzodozizOrir/Text/UnicodeText.h"

namespace ZuzodozizOrir {

std::optional<CardDecisionV0> ApprovalRequestCardV0::decision(QStringView choiceId) const
{
    for (const auto &candidate : choices) {
        // Uses the same comparison as the reader's check of an answer against the choices.
        if (UnicodeText::canonicallyEqual(candidate.id, choiceId))
            return candidate.decision;
    }
    return std::nullopt;
}

std::optional<ApprovalRequestCardV0::Choice> ApprovalRequestCardV0::choice(CardDecisionV0 wanted) const
{
    for (const auto &candidate : choices) {
        if (candidate.decision == wanted)
            return candidate;
    }
    return std::nullopt;
}

} // namespace ZuzodozizOrir
