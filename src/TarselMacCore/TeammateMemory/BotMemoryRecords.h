#pragma once

#include <QList>
#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace TarselMacCore {

// A teammate's memory as the server keeps it: the text, how much of it loads into each turn, its topic
// notes and the versions that changes replaced. Decoded strictly: a missing or mistyped required key fails
// the whole reply, keys a record does not name are ignored, an optional key may be missing or null.

// An amount of memory in lines and bytes.
struct BotMemoryUsage {
    qint64 lines = 0;
    qint64 bytes = 0;

    bool operator==(const BotMemoryUsage &) const = default;
    static BotMemoryUsage fromJson(const nlohmann::json &json);
    nlohmann::json toJson() const;
};

// One topic note (a file the teammate keeps under "memory/").
struct BotMemoryTopic {
    QString name;
    qint64 bytes = 0;

    bool operator==(const BotMemoryTopic &) const = default;
    static BotMemoryTopic fromJson(const nlohmann::json &json);
    nlohmann::json toJson() const;
};

struct BotMemorySnapshot {
    QString text;
    bool truncated = false;               // longer than what loads into each turn
    std::optional<BotMemoryUsage> usage;  // what loads into each turn now
    std::optional<BotMemoryUsage> budget; // the per-turn load limits
    QList<BotMemoryTopic> topics;

    bool operator==(const BotMemorySnapshot &) const = default;
    static BotMemorySnapshot fromJson(const nlohmann::json &json);
    nlohmann::json toJson() const;
};

// One entry of the memory's history: the text that some change replaced.
struct BotMemoryVersion {
    QString id;
    QString at;     // ISO 8601, as the server wrote it
    QString origin; // "user-edit", "agent", "rollback", or any other word as received
    std::optional<qint64> bytes;

    bool operator==(const BotMemoryVersion &) const = default;
    static BotMemoryVersion fromJson(const nlohmann::json &json);
    nlohmann::json toJson() const;

    // The change that replaced this version, in words.
    QString originLabel() const;
    // What a change did to the text it replaced, in a few words: "Added “Prefers tea”", "Removed …",
    // "Changed “…” to “…”", or counts of lines when more changed; none when the texts are equal. Two
    // changes of the same kind (two facts remembered, then an edit) read apart by what they changed.
    static std::optional<QString> changeSummary(const QString &replaced, const QString &replacement);
};

} // namespace TarselMacCore
