/*
 * Checks how teammates, their reply envelopes and board tasks are read from JSON and written back.
 * The tests start from a small valid object, change one thing and expect either a DecodingError or
 * a value that encodes to the same JSON. Required keys, wrong types and faults deep inside nested
 * lists refuse the whole object, while unknown keys are dropped without complaint. Optional fields
 * keep absent apart from false, both in comparison and in the encoded form.
 */
#include "../FixtureRows.h"

#include "ZuzodozizOrir/Json/DecodingError.h"
#include "ZuzodozizOrir/Models/BoardTask.h"
#include "ZuzodozizOrir/Models/Bot.h"
#include "ZuzodozizOrir/Models/BotReplies.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace ZuzodozizOrir;
using nlohmann::json;

namespace {

// Holds just the keys a teammate needs, so a test can add optional ones or break a single required
// one. Each call parses afresh, which lets callers alter their copy freely.
json minimalBot()
{
    return json::parse(R"({"id": "b1", "threadId": "t1", "name": "Ada", "title": "Researcher",
        "description": "Reads", "notifications": true, "color": "blue", "unread": false,
        "modelSelection": {"instanceId": "ghost", "model": "sonnet"}, "createdAt": 1723000000000})");
}

TEST(Bot, RequiredOptionalAndNestedFailures)
{
    // Each case changes the minimal teammate in one respect, so a refusal points at that change. A
    // fault in one message, task or fallback refuses the whole teammate; the bad entry is not
    // skipped.
    struct Case {
        const char *name;
        json patch; // merged into the minimal teammate; null removes a key via "remove"
        std::vector<std::string> remove;
        bool refused;
    } cases[] = {
        {"minimal", json::object(), {}, false},
        {"no color", json::object(), {"color"}, true},
        {"no modelSelection", json::object(), {"modelSelection"}, true},
        {"modelSelection without model", {{"modelSelection", {{"instanceId", "ghost"}}}}, {}, true},
        {"busy null", {{"busy", nullptr}}, {}, false},
        {"busy text", {{"busy", "yes"}}, {}, true},
        {"notifications as number", {{"notifications", 1}}, {}, true},
        {"createdAt text", {{"createdAt", "1723000000000"}}, {}, true},
        {"name null", {{"name", nullptr}}, {}, true},
        {"one refused message",
         {{"messages", json::array({{{"id", "m1"}, {"at", 1}}, {{"id", "m2"}}})}},
         {},
         true},
        {"alwaysAllow with number", {{"alwaysAllow", json::array({"a", 1})}}, {}, true},
        {"task without worktree",
         {{"tasks", json::array({{{"threadId", "x"}, {"title", "T"}, {"createdAt", 1}}})}},
         {},
         false},
        {"worktree without state",
         {{"tasks",
           json::array({{{"threadId", "x"},
                         {"title", "T"},
                         {"createdAt", 1},
                         {"worktree", {{"repo", "r"}, {"path", "p"}, {"branch", "b"}, {"base", "main"}}}}})}},
         {},
         true},
        {"fallback without instance", {{"modelFallbacks", json::array({{{"model", "m"}}})}}, {}, true},
        {"unknown key", {{"installDetails", {{"x", 1}}}}, {}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        json value = minimalBot();
        // update replaces top-level keys whole and does not merge nested objects. The patched
        // modelSelection therefore really lacks its model, instead of keeping "sonnet" from the
        // minimal one. A null in a patch stays in the object as null, so taking a key away needs
        // the separate erase below.
        value.update(c.patch);
        for (const auto &key : c.remove)
            value.erase(key);
        if (c.refused)
            EXPECT_THROW(Bot::fromJson(value), DecodingError);
        else
            EXPECT_NO_THROW(Bot::fromJson(value));
    }
}

TEST(Bot, RoundTripsWithoutAbsentKeys)
{
    const Bot bot = Bot::fromJson(minimalBot());
    EXPECT_EQ(bot.createdAt, 1723000000000.0);
    const json encoded = bot.toJson();
    // Comparing whole objects also proves that absent optional fields are left out, not written as
    // null.
    EXPECT_EQ(encoded, minimalBot());
    EXPECT_EQ(Bot::fromJson(encoded), bot);

    json withUnknown = minimalBot();
    withUnknown["installDetails"] = "x";
    EXPECT_FALSE(Bot::fromJson(withUnknown).toJson().contains("installDetails"));

    // Fills in the optional fields, several of them with false, so the comparison below fails if
    // encoding drops a false value as though it were absent.
    json full = minimalBot();
    full.update(json::parse(R"({"character": "calm", "busy": true, "pinned": false, "hidden": false,
        "chiefOfStaff": true, "autoApprove": false, "alwaysAllow": ["shell:ls"], "computer": "on",
        "speakReplies": true, "taskWorktrees": true, "cwd": "/tmp", "voice": "v", "mascotExpression": "happy",
        "tasks": [{"threadId": "x", "title": "T", "createdAt": 2,
                   "worktree": {"repo": "r", "path": "p", "branch": "b", "base": "main", "state": "clean"}}],
        "messages": [{"id": "m1", "at": 1, "role": "user", "kind": "text", "text": "hi", "seedContextInvalid": false}],
        "activeLeafId": "m1", "hasMore": false,
        "modelFallbacks": [{"instanceId": "i2", "model": "m2"}]})"));
    const Bot fullBot = Bot::fromJson(full);
    EXPECT_EQ(fullBot.toJson(), full);
    EXPECT_EQ(fullBot.tasks->at(0).worktree->state, u"clean");
}

TEST(Bot, EqualityTellsAbsentFromFalse)
{
    Bot a = Bot::fromJson(minimalBot());
    Bot b = a;
    // hasMore is optional: holding false makes it differ from the absent one in a, and reset makes
    // the two equal again.
    b.hasMore = false;
    EXPECT_NE(a, b);
    b.hasMore.reset();
    EXPECT_EQ(a, b);
}

TEST(BotReplies, Envelopes)
{
    const json envelope = {{"bot", minimalBot()}};
    EXPECT_EQ(CreatedBot::fromJson(envelope).bot.id, u"b1");
    EXPECT_EQ(BotResponse::fromJson(envelope).bot.id, u"b1");
    EXPECT_EQ(BotResponse::fromJson(envelope).toJson(), envelope);
    EXPECT_THROW(CreatedBot::fromJson(json::object()), DecodingError);
    // The envelope has its key, but the teammate inside has only an id; the inner refusal passes
    // through to the caller.
    EXPECT_THROW(BotResponse::fromJson(json{{"bot", {{"id", "b1"}}}}), DecodingError);
}

TEST(BoardTask, StrictFields)
{
    // The empty steps and artifacts must come back as empty lists in the encoded task, since the
    // whole objects are compared.
    const json valid = json::parse(R"({"id": "k1", "botId": "b1", "title": "Ship", "source": "chat",
        "status": "todo", "steps": [], "artifacts": [], "sendBacks": 0, "createdAt": 1, "updatedAt": 2})");
    const BoardTask task = BoardTask::fromJson(valid);
    EXPECT_TRUE(task.steps.isEmpty());
    EXPECT_EQ(task.toJson(), valid);

    json twoPointZero = valid;
    // A whole number written as a decimal is accepted for an integer field; 1.5, in the refusals
    // below, is not.
    twoPointZero["sendBacks"] = 2.0;
    EXPECT_EQ(BoardTask::fromJson(twoPointZero).sendBacks, 2);

    json withSteps = valid;
    withSteps["steps"] = json::parse(R"([{"text": "a", "done": true}, {"text": "b", "done": false}])");
    EXPECT_EQ(BoardTask::fromJson(withSteps).steps,
              (QList<BoardTask::Step>{{QStringLiteral("a"), true}, {QStringLiteral("b"), false}}));

    // Each entry replaces one field of a valid task. A null list is refused here, unlike the
    // teammate's optional busy, where null is accepted.
    const std::pair<const char *, json> refusals[] = {
        {"sendBacks", 1.5},
        {"sendBacks", "1"},
        {"steps", nullptr},
        {"steps", json::array({{{"text", "a"}}})},
        {"artifacts", json::array({1})},
        {"updatedAt", true},
    };
    for (const auto &[key, replacement] : refusals) {
        SCOPED_TRACE(key);
        json value = valid;
        value[key] = replacement;
        EXPECT_THROW(BoardTask::fromJson(value), DecodingError);
    }
    // An empty list is valid but a missing one is not, so steps has no default.
    json missingSteps = valid;
    missingSteps.erase("steps");
    EXPECT_THROW(BoardTask::fromJson(missingSteps), DecodingError);
}

} // namespace
