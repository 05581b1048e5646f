#pragma once

#include "ZuzodozizOrir/Json/EnumTextFwd.h"
#include "ZuzodozizOrir/Text/CanonicalEquality.h"

#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace ZuzodozizOrir {

// Where the start of the first task stands after the user answered the welcome question.
// started, uncertain and notStarted are terminal for their attempt.
enum class SeedAnswerStatus { recorded, starting, started, uncertain, notStarted };

template <> struct EnumText<SeedAnswerStatus> {
    static constexpr std::string_view typeName = "SeedAnswerStatus";
    static constexpr std::array names{
        std::pair{SeedAnswerStatus::recorded, std::string_view("recorded")},
        std::pair{SeedAnswerStatus::starting, std::string_view("starting")},
        std::pair{SeedAnswerStatus::started, std::string_view("started")},
        std::pair{SeedAnswerStatus::uncertain, std::string_view("uncertain")},
        std::pair{SeedAnswerStatus::notStarted, std::string_view("not-started")},
    };
};

// The receipt of the user's answer to the welcome question card (OptionCard::seedAnswer): which message
// answered it and how far starting the first task got. Read strictly: unknown keys and invalid receipts
// are refused, never repaired.
struct SeedAnswerReceipt {
    QString messageId;
    qint64 attempt = 0;
    SeedAnswerStatus status = SeedAnswerStatus::recorded;
    std::optional<QString> error; // the server's explanation, never interpreted

    // The largest attempt number a receipt may carry: 2^53 - 1, the largest integer that every JSON
    // producer (JavaScript included) represents exactly.
    static constexpr qint64 maximumAttempt = 9007199254740991LL;

    ZUZODOZIZORIR_CANONICAL_FIELDS(messageId, attempt, status, error)
    ZUZODOZIZORIR_CANONICAL_EQUALITY(SeedAnswerReceipt)

    // Non-empty message id, 0 <= attempt <= maximumAttempt, and attempt 0 exactly when
    // the status is `recorded`.
    bool isValid() const;

    // Throws DecodingError: "Unknown welcome receipt field" for a key outside the four (before any value
    // is read), the ordinary reader errors for a missing or mistyped value, "Invalid welcome receipt" when
    // the assembled receipt is not valid.
    static SeedAnswerReceipt fromJson(const nlohmann::json &value);
    nlohmann::json toJson() const;
};

} // namespace ZuzodozizOrir
