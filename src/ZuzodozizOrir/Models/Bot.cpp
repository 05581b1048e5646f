/*
 * Maps one teammate record to and from JSON. Reading pulls each key through a required or an
 * optional reader, and that choice decides whether a gap refuses the record or leaves the member
 * empty. Nested values (model selection, tasks, messages) are decoded within the same call, so
 * their failures surface here too. Writing mirrors the split, with put for plain members and
 * putIfPresent for std::optional ones.
 */
#include "ZuzodozizOrir/Models/Bot.h"

#include "ZuzodozizOrir/Json/JsonReaders.h"
#include "ZuzodozizOrir/Json/JsonWriters.h"

namespace ZuzodozizOrir {

Bot Bot::fromJson(const nlohmann::json &value)
{
    Json::expectObject(value);
    // Returned only at the end: when a reader throws, the half-filled record is dropped and the
    // caller gets none of it.
    Bot bot;
    bot.id = Json::required<QString>(value, "id");
    bot.threadId = Json::required<QString>(value, "threadId");
    bot.name = Json::required<QString>(value, "name");
    bot.title = Json::required<QString>(value, "title");
    bot.description = Json::required<QString>(value, "description");
    bot.notifications = Json::required<bool>(value, "notifications");
    bot.color = Json::required<QString>(value, "color");
    bot.character = Json::optional<QString>(value, "character");
    bot.unread = Json::required<bool>(value, "unread");
    bot.modelSelection = Json::required<ModelSelection>(value, "modelSelection");
    bot.createdAt = Json::required<double>(value, "createdAt");
    // From here on the keys are optional, and an absent flag stays distinct from false: {"busy":
    // false} gives an optional holding false, no key gives an empty one. Testing only has_value()
    // would confuse the first case with true.
    bot.busy = Json::optional<bool>(value, "busy");
    bot.pinned = Json::optional<bool>(value, "pinned");
    bot.hidden = Json::optional<bool>(value, "hidden");
    bot.chiefOfStaff = Json::optional<bool>(value, "chiefOfStaff");
    bot.autoApprove = Json::optional<bool>(value, "autoApprove");
    bot.alwaysAllow = Json::optional<QList<QString>>(value, "alwaysAllow");
    bot.computer = Json::optional<QString>(value, "computer");
    bot.speakReplies = Json::optional<bool>(value, "speakReplies");
    bot.taskWorktrees = Json::optional<bool>(value, "taskWorktrees");
    bot.cwd = Json::optional<QString>(value, "cwd");
    bot.voice = Json::optional<QString>(value, "voice");
    bot.mascotExpression = Json::optional<QString>(value, "mascotExpression");
    // The key may be missing, but one entry without, say, its threadId fails the list and with it
    // the teammate.
    bot.tasks = Json::optional<QList<BotTask>>(value, "tasks");
    bot.messages = Json::optional<QList<Message>>(value, "messages");
    bot.activeLeafId = Json::optional<QString>(value, "activeLeafId");
    bot.hasMore = Json::optional<bool>(value, "hasMore");
    bot.modelFallbacks = Json::optional<QList<ModelSelection>>(value, "modelFallbacks");
    return bot;
}

nlohmann::json Bot::toJson() const
{
    nlohmann::json object = nlohmann::json::object();
    Json::put(object, "id", id);
    Json::put(object, "threadId", threadId);
    Json::put(object, "name", name);
    Json::put(object, "title", title);
    Json::put(object, "description", description);
    Json::put(object, "notifications", notifications);
    Json::put(object, "color", color);
    // Left out when empty rather than written as null, so a record that came without the key goes
    // out without it.
    Json::putIfPresent(object, "character", character);
    Json::put(object, "unread", unread);
    Json::put(object, "modelSelection", modelSelection);
    Json::put(object, "createdAt", createdAt);
    Json::putIfPresent(object, "busy", busy);
    Json::putIfPresent(object, "pinned", pinned);
    Json::putIfPresent(object, "hidden", hidden);
    Json::putIfPresent(object, "chiefOfStaff", chiefOfStaff);
    Json::putIfPresent(object, "autoApprove", autoApprove);
    Json::putIfPresent(object, "alwaysAllow", alwaysAllow);
    Json::putIfPresent(object, "computer", computer);
    Json::putIfPresent(object, "speakReplies", speakReplies);
    Json::putIfPresent(object, "taskWorktrees", taskWorktrees);
    Json::putIfPresent(object, "cwd", cwd);
    Json::putIfPresent(object, "voice", voice);
    Json::putIfPresent(object, "mascotExpression", mascotExpression);
    Json::putIfPresent(object, "tasks", tasks);
    Json::putIfPresent(object, "messages", messages);
    Json::putIfPresent(object, "activeLeafId", activeLeafId);
    Json::putIfPresent(object, "hasMore", hasMore);
    // A further member needs a line here, one in fromJson and an entry in the header's
    // ZUZODOZIZORIR_CANONICAL_FIELDS list.
    Json::putIfPresent(object, "modelFallbacks", modelFallbacks);
    return object;
}

} // namespace ZuzodozizOrir
