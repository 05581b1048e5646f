/*
 * Reads and writes one task conversation, in which worktree is the only key that may be missing.
 */
#include "ZuzodozizOrir/Models/BotTask.h"

#include "ZuzodozizOrir/Json/JsonReaders.h"
#include "ZuzodozizOrir/Json/JsonWriters.h"

namespace ZuzodozizOrir {

BotTask BotTask::fromJson(const nlohmann::json &value)
{
    Json::expectObject(value);
    BotTask task;
    task.threadId = Json::required<QString>(value, "threadId");
    task.title = Json::required<QString>(value, "title");
    task.createdAt = Json::required<double>(value, "createdAt");
    // A worktree that is present but does not decode fails the task, and through the strict list
    // in Bot::fromJson the whole teammate.
    task.worktree = Json::optional<TaskWorktree>(value, "worktree");
    return task;
}

nlohmann::json BotTask::toJson() const
{
    nlohmann::json object = nlohmann::json::object();
    Json::put(object, "threadId", threadId);
    Json::put(object, "title", title);
    Json::put(object, "createdAt", createdAt);
    Json::putIfPresent(object, "worktree", worktree);
    return object;
}

} // namespace ZuzodozizOrir
