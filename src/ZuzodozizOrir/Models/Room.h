#pragma once

#include "ZuzodozizOrir/Models/GroupResponder.h"
#include "ZuzodozizOrir/Models/Message.h"
#include "ZuzodozizOrir/Text/CanonicalEquality.h"

#include <QList>
#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace ZuzodozizOrir {

// A room: one conversation that several teammates share with the user. Called a "group" on the wire
// ({"group": ...} replies, the fleet's "groups"). `id` is its identity. Strict like Bot: one refused
// message in `messages` refuses the room.
struct Room {
    QString id;
    QString threadId;
    QString name;
    QList<QString> memberIds; // in the server's order
    GroupResponder defaultResponder;
    QString bulletin; // the shared goal
    bool unread = false;
    double createdAt = 0; // milliseconds since 1970
    std::optional<bool> dm;
    std::optional<QString> busyBotId;
    std::optional<QList<Message>> messages;
    std::optional<bool> hasMore;

    ZUZODOZIZORIR_CANONICAL_FIELDS(id, threadId, name, memberIds, defaultResponder, bulletin, unread,
                                   createdAt, dm, busyBotId, messages, hasMore)
    ZUZODOZIZORIR_CANONICAL_EQUALITY(Room)
    static Room fromJson(const nlohmann::json &value);
    nlohmann::json toJson() const;
};

} // namespace ZuzodozizOrir
