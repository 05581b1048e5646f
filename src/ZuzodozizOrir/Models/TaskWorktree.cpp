/*
 * Reads and writes a task's worktree as a JSON object of five required texts; a missing one fails
 * the whole read.
 */
#include "ZuzodozizOrir/Models/TaskWorktree.h"

#include "ZuzodozizOrir/Json/JsonReaders.h"
#include "ZuzodozizOrir/Json/JsonWriters.h"

namespace ZuzodozizOrir {

TaskWorktree TaskWorktree::fromJson(const nlohmann::json &value)
{
    Json::expectObject(value);
    // The initialisers are positional and follow the field order in the struct. All five are
    // QString, so a swapped pair would still compile.
    return TaskWorktree{Json::required<QString>(value, "repo"), Json::required<QString>(value, "path"),
                        Json::required<QString>(value, "branch"), Json::required<QString>(value, "base"),
                        Json::required<QString>(value, "state")};
}

nlohmann::json TaskWorktree::toJson() const
{
    nlohmann::json object = nlohmann::json::object();
    Json::put(object, "repo", repo);
    Json::put(object, "path", path);
    Json::put(object, "branch", branch);
    Json::put(object, "base", base);
    Json::put(object, "state", state);
    return object;
}

} // namespace ZuzodozizOrir
