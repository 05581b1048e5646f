/*
 * Converts a board entry and its checklist between JSON and the struct, key by key. The list of
 * steps goes through the nested Step type in both directions. Keys are spelled out separately for
 * reading and writing, so a renamed or added field has to change in both functions, or a written
 * entry no longer reads back.
 */
#include "ZuzodozizOrir/Models/BoardTask.h"

#include "ZuzodozizOrir/Json/JsonReaders.h"
#include "ZuzodozizOrir/Json/JsonWriters.h"

namespace ZuzodozizOrir {

BoardTask::Step BoardTask::Step::fromJson(const nlohmann::json &value)
{
    Json::expectObject(value);
    // Members are filled by position, so the order here must follow the declaration: text, then
    // done.
    return Step{Json::required<QString>(value, "text"), Json::required<bool>(value, "done")};
}

nlohmann::json BoardTask::Step::toJson() const
{
    nlohmann::json object = nlohmann::json::object();
    Json::put(object, "text", text);
    Json::put(object, "done", done);
    return object;
}

BoardTask BoardTask::fromJson(const nlohmann::json &value)
{
    Json::expectObject(value);
    // Assigning by name keeps the five neighbouring QString members apart; in a positional
    // initialiser, swapping two of them would still compile.
    BoardTask task;
    task.id = Json::required<QString>(value, "id");
    task.botId = Json::required<QString>(value, "botId");
    task.title = Json::required<QString>(value, "title");
    task.source = Json::required<QString>(value, "source");
    task.status = Json::required<QString>(value, "status");
    task.steps = Json::required<QList<Step>>(value, "steps");
    // An entry without artifacts still has to carry the key, as an empty array.
    task.artifacts = Json::required<QList<QString>>(value, "artifacts");
    task.sendBacks = Json::required<qint64>(value, "sendBacks");
    task.createdAt = Json::required<double>(value, "createdAt");
    task.updatedAt = Json::required<double>(value, "updatedAt");
    return task;
}

nlohmann::json BoardTask::toJson() const
{
    nlohmann::json object = nlohmann::json::object();
    Json::put(object, "id", id);
    Json::put(object, "botId", botId);
    Json::put(object, "title", title);
    Json::put(object, "source", source);
    Json::put(object, "status", status);
    Json::put(object, "steps", steps);
    Json::put(object, "artifacts", artifacts);
    Json::put(object, "sendBacks", sendBacks);
    Json::put(object, "createdAt", createdAt);
    Json::put(object, "updatedAt", updatedAt);
    return object;
}

} // namespace ZuzodozizOrir
