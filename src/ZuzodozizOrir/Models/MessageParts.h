#pragma once

// The small records a transcript message carries. Each is strict: a missing or mistyped field refuses
// the record (and, through Message's rules, either the message or just that field).

#include "ZuzodozizOrir/Text/CanonicalEquality.h"
#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace ZuzodozizOrir {

// The teammate that sent a message.
struct Sender {
    QString botId;
    QString name;
    QString color;

    ZUZODOZIZORIR_CANONICAL_FIELDS(botId, name, color)
    ZUZODOZIZORIR_CANONICAL_EQUALITY(Sender)
    static Sender fromJson(const nlohmann::json &value);
    nlohmann::json toJson() const;
};

// One reaction on a message.
struct Reaction {
    QString emoji;
    QString by;

    ZUZODOZIZORIR_CANONICAL_FIELDS(emoji, by)
    ZUZODOZIZORIR_CANONICAL_EQUALITY(Reaction)
    static Reaction fromJson(const nlohmann::json &value);
    nlohmann::json toJson() const;
};

// Links a message to a room ("group" on the wire) and another teammate.
struct CommChip {
    QString groupId;
    QString withBotId;
    QString withName;
    QString withColor;

    ZUZODOZIZORIR_CANONICAL_FIELDS(groupId, withBotId, withName, withColor)
    ZUZODOZIZORIR_CANONICAL_EQUALITY(CommChip)
    static CommChip fromJson(const nlohmann::json &value);
    nlohmann::json toJson() const;
};

// The line of an "activity" message.
struct ToolActivity {
    QString name; // the line as shown
    std::optional<bool> ok;
    std::optional<QString> spoken;
    std::optional<bool> setup;

    ZUZODOZIZORIR_CANONICAL_FIELDS(name, ok, spoken, setup)
    ZUZODOZIZORIR_CANONICAL_EQUALITY(ToolActivity)
    static ToolActivity fromJson(const nlohmann::json &value);
    nlohmann::json toJson() const;
};

} // namespace ZuzodozizOrir
