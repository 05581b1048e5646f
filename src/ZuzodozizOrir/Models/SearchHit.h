#pragma once

#include "ZuzodozizOrir/Models/Message.h"

#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace ZuzodozizOrir {

// One message that matched a search. Strict except for role and kind, which are required texts but read
// like a message's bare role and kind (any unfamiliar text gives bot / unknown).
struct SearchHit {
    QString threadId;
    QString messageId;
    double at = 0; // same clock and unit as Message::at
    Message::Role role = Message::Role::bot;
    Message::Kind kind = Message::Kind::unknown;
    QString snippet;
    qint64 matchStart = 0; // within snippet, in the search service's unit
    qint64 matchLength = 0;
    std::optional<QString> botId;
    std::optional<QString> groupId;
    QString name;
    std::optional<QString> task;
    bool onActivePath = false;

    bool operator==(const SearchHit &) const = default;

    // The row identity: threadId + ":" + messageId, nothing trimmed or escaped.
    QString id() const { return threadId + u':' + messageId; }

    static SearchHit fromJson(const nlohmann::json &value);
    nlohmann::json toJson() const;
};

// The reply to a search: the hits in the order sent. One bad hit refuses the reply.
struct SearchResponse {
    QList<SearchHit> hits;

    bool operator==(const SearchResponse &) const = default;
    static SearchResponse fromJson(const nlohmann::json &value);
    nlohmann::json toJson() const;
};

} // namespace ZuzodozizOrir
