#pragma once

#include <nlohmann/json_fwd.hpp>

#include <QString>

#include <optional>

namespace TarselMacCore {

// One task of the account's board. Read strictly: every key is required and typed, so one bad task
// makes the whole reply unreadable rather than a pill that silently miscounts.
struct NotchBoardTask {
    QString id;
    QString botId;
    QString title;
    QString status; // the summary reads "in_progress" and "needs_review" only
    double updatedAt = 0;

    bool operator==(const NotchBoardTask &) const = default;
    static NotchBoardTask fromJson(const nlohmann::json &json);
};

// One item that waits for the user. As strict as the task, except "taskId", which may be absent or null.
struct NotchNeed {
    QString id;
    QString kind;
    QString title;
    std::optional<QString> taskId;
    double at = 0;

    bool operator==(const NotchNeed &) const = default;
    static NotchNeed fromJson(const nlohmann::json &json);
};

} // namespace TarselMacCore
