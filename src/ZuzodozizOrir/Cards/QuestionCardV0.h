#pragma once

#include "ZuzodozizOrir/Cards/CardV0Enums.h"
#include "ZuzodozizOrir/Cards/CardV0Envelope.h"
#include "ZuzodozizOrir/Text/CanonicalEquality.h"

#include <QList>
#include <QString>

#include <optional>

namespace ZuzodozizOrir {

// A teammate asks the person to pick one option.
struct QuestionCardV0 : CardV0Envelope {
    struct Option {
        QString id; // need not be unique
        QString label;
        ZUZODOZIZORIR_CANONICAL_FIELDS(id, label)
        ZUZODOZIZORIR_CANONICAL_EQUALITY(Option)
    };

    struct Answer {
        QString optionId; // names at least one option
        QString answeredAt;
        CardDeviceKindV0 deviceKind = CardDeviceKindV0::web;
        ZUZODOZIZORIR_CANONICAL_FIELDS(optionId, answeredAt, deviceKind)
        ZUZODOZIZORIR_CANONICAL_EQUALITY(Answer)
    };

    QString requestId;
    QString prompt;
    QList<Option> options; // at least one
    std::optional<Answer> answered;

    auto canonicalFields() const
    {
        return std::tuple_cat(CardV0Envelope::canonicalFields(),
                              std::tie(requestId, prompt, options, answered));
    }
    ZUZODOZIZORIR_CANONICAL_EQUALITY(QuestionCardV0)
};

} // namespace ZuzodozizOrir
