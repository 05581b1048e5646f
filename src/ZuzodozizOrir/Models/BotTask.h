#pragma once

#include "ZuzodozizOrir/Models/TaskWorktree.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

namespace ZuzodozizOrir {

// One task conversation of a teammate.
struct BotTask {
    QString threadId;
    QString title;
    double createdAt = 0; // as the server sends it
    std::optional<TaskWorktree> worktree;

    bool operator==(const BotTask &) const = default;
    static BotTask fromJson(const nlohmann::json &value);
    nlohmann::json toJson() const;
};

} // namespace ZuzodozizOrir
