#pragma once

#include "ZuzodozizOrir/Models/ApprovalWhy.h"
#include "ZuzodozizOrir/Models/SeedAnswerReceipt.h"
#include "ZuzodozizOrir/Text/CanonicalEquality.h"

#include <QList>
#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace ZuzodozizOrir {

// The question a teammate puts to the user inside a message; also the tool-approval request.
//
// Reading is strict for title, subtitle, options and why, and forgiving for the rest: a malformed request
// id, tool, hold reason, allow key, purpose, dismissal, answer or receipt is dropped and marks the card
// with `seedInvalid`, so the welcome-card contract can refuse it while the transcript still shows it.
struct OptionCard {
    QString title;
    QString subtitle;
    QList<QString> options;
    std::optional<QString> answered;
    std::optional<bool> dismissed;
    std::optional<QString> requestId;
    std::optional<QString> tool;
    std::optional<QString> held;
    std::optional<QString> allowKey;
    std::optional<ApprovalWhy> why;
    std::optional<QString> purpose;
    std::optional<SeedAnswerReceipt> seedAnswer;
    bool seedInvalid = false;

    ZUZODOZIZORIR_CANONICAL_FIELDS(title, subtitle, options, answered, dismissed, requestId, tool, held,
                                   allowKey, why, purpose, seedAnswer, seedInvalid)
    ZUZODOZIZORIR_CANONICAL_EQUALITY(OptionCard)

    // Waiting for an answer: has a request id, no answer, and is not dismissed.
    bool isPending() const;
    // A request for permission to use a tool.
    bool isPermission() const { return tool.has_value(); }

    static OptionCard fromJson(const nlohmann::json &value);
    nlohmann::json toJson() const;
};

} // namespace ZuzodozizOrir
