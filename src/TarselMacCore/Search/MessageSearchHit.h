#pragma once

#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace TarselMacCore {

// One message that the account's message search found. Decoded strictly: a missing or mistyped required
// key refuses the hit (and with it the whole reply); keys it does not name are ignored.
struct MessageSearchHit {
    QString threadId;
    QString messageId;
    double at = 0; // as the server sends it
    QString role;
    QString kind;
    QString snippet;       // an excerpt holding the match
    qint64 matchStart = 0; // UTF-16 offset of the match in `snippet`
    qint64 matchLength = 0;
    std::optional<QString> from; // who wrote it, as text
    std::optional<QString> botId;
    std::optional<QString> groupId;
    QString name; // the teammate or room whose conversation holds it
    std::optional<QString> task;

    bool operator==(const MessageSearchHit &) const = default;

    // `threadId` + ":" + `messageId`.
    QString id() const { return threadId + u':' + messageId; }

    struct Range {
        qsizetype start = 0;
        qsizetype length = 0;
        bool operator==(const Range &) const = default;
    };
    // The match within `snippet`, only when it is non-empty, inside the snippet and both of its ends fall
    // between user-perceived characters.
    std::optional<Range> matchRange() const;
    // "name · in task · from", the absent parts left out (an empty name is kept).
    QString source() const;

    static MessageSearchHit fromJson(const nlohmann::json &value);
    nlohmann::json toJson() const;
};

// The search reply: {"hits": [...]}, every hit readable.
QList<MessageSearchHit> messageSearchHitsFromJson(const nlohmann::json &value);

namespace MessageSearch {
// The shortest query worth sending, in user-perceived characters after trimming.
inline constexpr int minimumQuery = 2;
// Hits asked for per search.
inline constexpr int limit = 30;
// At most this many characters of the trimmed query are sent.
inline constexpr int maximumQuery = 200;
bool isSearchable(const QString &query);
} // namespace MessageSearch

} // namespace TarselMacCore
