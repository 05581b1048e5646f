#pragma once

// The small records a transcript message carries. Each is strict: a missing or mistyped field refuses
// the record (and, through Message's rules, either the message or just that field).

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

namespace ZuzodozizOrir {

// The teammate that sent a message.
struct Sender {
    QString botId;
    QString name;
    QString color;

    bool operator==(const Sender &) const = default;
    static Sender fromJson(const nlohmann::json &value);
    nlohmann::json toJson() const;
};

// One reaction on a message.
struct Reaction {
    QString emoji;
    QString by;

    bool operator==(const Reaction &) const = default;
    static Reaction fromJson(const nlohmann::json &value);
    nlohmann::json toJson() const;
};

// Links a message to a room ("group" on the wire) and another teammate.
struct CommChip {
    QString groupId;
    QString withBotId;
    QString withName;
    QString withColor;

    bool operator==(const CommChip &) const = default;
    static CommChip fromJson(const nlohmann::json &value);
    nlohmann::json toJson() const;
};

// The line of an "activity" message.
struct ToolActivity {
    QString name; // the line as shown
    std::optional<bool> ok;
    std::optional<QString> spoken;
    std::optional<bool> setup;

    bool operator==(const ToolActivity &) const = default;
    static ToolActivity fromJson(const nlohmann::json &value);
    nlohmann::json toJson() const;
};

} // namespace ZuzodozizOrir
