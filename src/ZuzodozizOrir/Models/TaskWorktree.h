#pragma once

#include "ZuzodozizOrir/Text/CanonicalEquality.h"
#include <QString>

#include <nlohmann/json_fwd.hpp>

namespace ZuzodozizOrir {

// The git worktree in which one task works. Texts stay exactly as the server sends them.
struct TaskWorktree {
    QString repo;
    QString path;
    QString branch;
    QString base;
    QString state;

    ZUZODOZIZORIR_CANONICAL_FIELDS(repo, path, branch, base, state)
    ZUZODOZIZORIR_CANONICAL_EQUALITY(TaskWorktree)
    static TaskWorktree fromJson(const nlohmann::json &value);
    nlohmann::json toJson() const;
};

} // namespace ZuzodozizOrir
