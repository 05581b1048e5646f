#pragma once

#include "ZuzodozizOrir/Models/TaskWorktree.h"
#include "ZuzodozizOrir/Text/CanonicalEquality.h"

#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace ZuzodozizOrir {

// One task conversation of a teammate.
struct BotTask {
    QString threadId;
    QString title;
    double createdAt = 0; // as the server sends it
    std::optional<TaskWorktree> worktree;

    ZUZODOZIZORIR_CANONICAL_FIELDS(threadId, title, createdAt, worktree)
    ZUZODOZIZORIR_CANONICAL_EQUALITY(BotTask)
    static BotTask fromJson(const nlohmann::json &value);
    nlohmann::json toJson() const;
};

} // namespace ZuzodozizOrir
