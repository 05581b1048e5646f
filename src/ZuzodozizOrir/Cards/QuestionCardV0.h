#pragma once

#include "ZuzodozizOrir/Cards/CardV0Enums.h"
#include "ZuzodozizOrir/Cards/CardV0Envelope.h"

#include <QList>
#include <QString>

#include <optional>

namespace ZuzodozizOrir {

// A teammate asks the person to pick one option.
struct QuestionCardV0 : CardV0Envelope {
    struct Option {
        QString id; // need not be unique
        QString label;
        bool operator==(const Option &) const = default;
    };

    struct Answer {
        QString optionId; // names at least one option
        QString answeredAt;
        CardDeviceKindV0 deviceKind = CardDeviceKindV0::web;
        bool operator==(const Answer &) const = default;
    };

    QString requestId;
    QString prompt;
    QList<Option> options; // at least one
    std::optional<Answer> answered;

    bool operator==(const QuestionCardV0 &) const = default;
};

} // namespace ZuzodozizOrir
