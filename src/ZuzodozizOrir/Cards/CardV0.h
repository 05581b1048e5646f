#pragma once

#include "ZuzodozizOrir/Cards/ApprovalRequestCardV0.h"
#include "ZuzodozizOrir/Cards/FinishedTaskCardV0.h"
#include "ZuzodozizOrir/Cards/QuestionCardV0.h"
#include "ZuzodozizOrir/Cards/RunningTaskCardV0.h"
#include "ZuzodozizOrir/Text/CanonicalEquality.h"

#include <QByteArrayView>
#include <QList>

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string_view>
#include <variant>

namespace ZuzodozizOrir {

// A versioned conversation card (schema "0.1"): a small status item the server attaches to one thread of
// one teammate. Read strictly, one card at a time (CardV0Reader): a card that breaks any rule is refused
// as a whole, never repaired. The system only reads cards; it never writes one.
struct CardV0 {
    using Payload =
        std::variant<RunningTaskCardV0, ApprovalRequestCardV0, QuestionCardV0, FinishedTaskCardV0>;

    static constexpr std::string_view schemaVersion = "0.1";

    Payload payload;

    ZUZODOZIZORIR_CANONICAL_FIELDS(payload)
    ZUZODOZIZORIR_CANONICAL_EQUALITY(CardV0)

    const CardV0Envelope &envelope() const;
    const QString &cardId() const { return envelope().cardId; }
    const QString &botId() const { return envelope().botId; }
    const QString &threadId() const { return envelope().threadId; }
    const QString &createdAt() const { return envelope().createdAt; }
    const QString &updatedAt() const { return envelope().updatedAt; }

    // An approval request or question that has no answer yet (never a running or finished task, also not
    // a running task waiting for approval).
    bool isAwaitingPerson() const;
    // An approval request or question with an answer.
    bool isAnswered() const;

    // The strict reader; throws CardV0Error naming the first breach.
    static CardV0 fromJson(const nlohmann::json &value);
    // JSON text (top-level scalars allowed) to a card; nothing for malformed JSON or a refused card.
    static std::optional<CardV0> parse(QByteArrayView json);
    // An already-parsed tree to a card; nothing on refusal.
    static std::optional<CardV0> parse(const nlohmann::json &value);
    // The accepted cards of an array, in order; refused ones are skipped. Not an array: empty.
    static QList<CardV0> parseList(const nlohmann::json &value);
};

} // namespace ZuzodozizOrir
