#pragma once

#include "ZuzodozizOrir/Cards/CardV0Enums.h"
#include "ZuzodozizOrir/Cards/CardV0Envelope.h"
#include "ZuzodozizOrir/Text/CanonicalEquality.h"

#include <QList>
#include <QString>

#include <optional>

namespace ZuzodozizOrir {

// A teammate asks to use a tool.
struct ApprovalRequestCardV0 : CardV0Envelope {
    struct Choice {
        QString id; // need not be unique
        QString label;
        CardDecisionV0 decision = CardDecisionV0::allow;
        ZUZODOZIZORIR_CANONICAL_FIELDS(id, label, decision)
        ZUZODOZIZORIR_CANONICAL_EQUALITY(Choice)
    };

    // Valid only when some choice has both this id and this decision (the reader checks it).
    struct Answer {
        CardDecisionV0 decision = CardDecisionV0::allow;
        QString choiceId;
        QString answeredAt;
        CardDeviceKindV0 deviceKind = CardDeviceKindV0::web;
        ZUZODOZIZORIR_CANONICAL_FIELDS(decision, choiceId, answeredAt, deviceKind)
        ZUZODOZIZORIR_CANONICAL_EQUALITY(Answer)
    };

    QString requestId;
    QString tool;
    QString purpose;
    QList<Choice> choices; // at least two, in the given order
    std::optional<QString> title;
    std::optional<QString> subtitle;
    std::optional<Answer> answered;

    auto canonicalFields() const
    {
        return std::tuple_cat(CardV0Envelope::canonicalFields(),
                              std::tie(requestId, tool, purpose, choices, title, subtitle, answered));
    }
    ZUZODOZIZORIR_CANONICAL_EQUALITY(ApprovalRequestCardV0)

    // The decision of the first choice with this id (ids compared without trimming or case folding).
    std::optional<CardDecisionV0> decision(QStringView choiceId) const;
    // The first choice that carries this decision.
    std::optional<Choice> choice(CardDecisionV0 decision) const;
};

} // namespace ZuzodozizOrir
