#pragma once

#include "ZuzodozizOrir/Models/BotTask.h"
#include "ZuzodozizOrir/Models/Message.h"
#include "ZuzodozizOrir/Models/ModelSelection.h"
#include "ZuzodozizOrir/Text/CanonicalEquality.h"

#include <QList>
#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace ZuzodozizOrir {

// One AI teammate as the server reports it; `id` is its identity. Strict: a required field missing, null
// or mistyped, an optional one mistyped, or one refused message in `messages` refuses the teammate (the
// fleet then leaves it out). Texts such as `color` or `computer` stay exactly as received.
struct Bot {
    QString id;
    QString threadId; // key of the teammate's transcript
    QString name;
    QString title;
    QString description;
    bool notifications = false;
    QString color;
    std::optional<QString> character;
    bool unread = false;
    ModelSelection modelSelection;
    double createdAt = 0; // milliseconds since 1970
    std::optional<bool> busy;
    std::optional<bool> pinned;
    std::optional<bool> hidden;
    std::optional<bool> chiefOfStaff;
    std::optional<bool> autoApprove;
    std::optional<QList<QString>> alwaysAllow; // keys answered with "Always allow"
    std::optional<QString> computer;
    std::optional<bool> speakReplies;
    std::optional<bool> taskWorktrees;
    std::optional<QString> cwd;
    std::optional<QString> voice;
    std::optional<QString> mascotExpression;
    std::optional<QList<BotTask>> tasks;
    std::optional<QList<Message>> messages; // newest messages, when the roster was asked for them
    std::optional<QString> activeLeafId;
    std::optional<bool> hasMore;
    std::optional<QList<ModelSelection>> modelFallbacks;

    ZUZODOZIZORIR_CANONICAL_FIELDS(id, threadId, name, title, description, notifications, color, character,
                                   unread, modelSelection, createdAt, busy, pinned, hidden, chiefOfStaff,
                                   autoApprove, alwaysAllow, computer, speakReplies, taskWorktrees, cwd,
                                   voice, mascotExpression, tasks, messages, activeLeafId, hasMore,
                                   modelFallbacks)
    ZUZODOZIZORIR_CANONICAL_EQUALITY(Bot)
    static Bot fromJson(const nlohmann::json &value);
    nlohmann::json toJson() const;
};

} // namespace ZuzodozizOrir
