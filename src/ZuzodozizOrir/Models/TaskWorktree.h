#pragma once

#include <QString>

#include <nlohmann/json.hpp>

namespace ZuzodozizOrir {

// The git worktree in which one task works. Texts stay exactly as the server sends them.
struct TaskWorktree {
    QString repo;
    QString path;
    QString branch;
    QString base;
    QString state;

    bool operator==(const TaskWorktree &) const = default;
    static TaskWorktree fromJson(const nlohmann::json &value);
    nlohmann::json toJson() const;
};

} // namespace ZuzodozizOrir
