/*
 * Checks the paths used for bot files and how replies to them are decoded. An id is encoded into
 * one path segment, and the reply is then read from its HTTP status and JSON body. Decoding yields
 * a value or nothing: a status outside 200 to 299, a malformed body or a bot with another id all
 * end as std::nullopt. The last test pins the texts of the keep choice.
 */
#include "ZuzodozizOrir/Accounts/BotFileResponse.h"
#include "ZuzodozizOrir/Accounts/BotFileKeep.h"
#include "ZuzodozizOrir/Accounts/BotFileRoutes.h"

#include "ZuzodozizOrir/Json/EnumText.h"
#include "ZuzodozizOrir/Models/Bot.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using namespace ZuzodozizOrir;

namespace {

// Holds enough fields for a Bot to decode, so a test that expects nothing fails for its own
// reason, such as the status or the id. The "extra" key shows that unknown keys are tolerated.
QByteArray botReply(const char *id)
{
    nlohmann::json bot = {{"id", id},
                          {"threadId", "t1"},
                          {"name", "Ada"},
                          {"title", ""},
                          {"description", ""},
                          {"notifications", true},
                          {"color", "#fff"},
                          {"unread", false},
                          {"modelSelection", {{"instanceId", "claude"}, {"model", "opus"}}},
                          {"createdAt", 1}};
    return QByteArray::fromStdString(nlohmann::json{{"bot", bot}, {"extra", 1}}.dump());
}

} // namespace

TEST(BotFileRoutes, EncodeTheIdAsOneSegment)
{
    EXPECT_EQ(BotFileRoutes::status, u"/api/account/bot-files");
    // Letters, digits and "-", "_", ".", "~" stay, and other characters become their UTF-8 bytes
    // in percent form, so é turns into %C3%A9. The slash has to be encoded too, or "a/b c" would
    // make two path segments.
    const struct {
        QString id;
        QString encoded;
    } cases[] = {
        {"a:b", "a%3Ab"},
        {"A-z_0.9~", "A-z_0.9~"},
        {"a/b c", "a%2Fb%20c"},
        {"%", "%25"},
        {"é", "%C3%A9"},
        {QString(QChar(0xD800)), QString(QChar(0xD800))}, // not valid UTF-16: unchanged
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.id.toStdString());
        EXPECT_EQ(BotFileRoutes::encodedID(c.id), c.encoded);
    }
    EXPECT_EQ(BotFileRoutes::bot(u"a:b"), "/api/account/bot-files/bots/a%3Ab");
    EXPECT_EQ(BotFileRoutes::resolve(u"a:b"), "/api/account/bot-files/drive/a%3Ab/resolve");
}

TEST(BotFileResponse, StatusRepliesAreReadStrictlyAndOnlyOnSuccess)
{
    // The unknown key "more" is ignored, and the conflicts keep the order of the reply.
    const QByteArray good = R"({"active":true,"conflicts":["b","a"],"more":{}})";
    const BotFilesStatus expected{true, {"b", "a"}};
    const struct {
        const char *name;
        int status;
        QByteArray body;
        std::optional<BotFilesStatus> result;
    } cases[] = {
        {"200", 200, good, expected},
        {"299", 299, good, expected},
        {"199", 199, good, std::nullopt},
        {"300", 300, good, std::nullopt},
        {"404", 404, good, std::nullopt},
        {"empty conflicts", 200, R"({"active":false,"conflicts":[]})", BotFilesStatus{false, {}}},
        {"no active", 200, R"({"conflicts":[]})", std::nullopt},
        {"active as number", 200, R"({"active":1,"conflicts":[]})", std::nullopt},
        {"conflicts not texts", 200, R"({"active":true,"conflicts":[1]})", std::nullopt},
        {"conflicts null", 200, R"({"active":true,"conflicts":null})", std::nullopt},
        {"204 without body", 204, "", std::nullopt},
        {"not JSON", 200, "<html>", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BotFileResponse::status(c.status, c.body), c.result);
        // Runs the same case through resolved() by nesting the body under "status". An empty body
        // becomes null, as nothing after the colon would make the wrapper itself invalid JSON.
        const QByteArray wrapped = "{\"status\":" + (c.body.isEmpty() ? QByteArray("null") : c.body) + "}";
        EXPECT_EQ(BotFileResponse::resolved(c.status, wrapped), c.result);
    }
    // The resolve reply holds the status under "status", nowhere else.
    EXPECT_EQ(BotFileResponse::resolved(200, good), std::nullopt);
}

TEST(BotFileResponse, BotReplyMustBeTheTeammateAskedFor)
{
    // The id to compare with is the plain one, not its percent-encoded form.
    const std::optional<Bot> bot = BotFileResponse::bot(200, botReply("a:b"), u"a:b");
    ASSERT_TRUE(bot);
    EXPECT_EQ(bot->id, "a:b");
    EXPECT_EQ(bot->name, "Ada");

    EXPECT_EQ(BotFileResponse::bot(200, botReply("a:c"), u"a:b"), std::nullopt);
    // Ids are compared with case, so "A:B" is a different bot.
    EXPECT_EQ(BotFileResponse::bot(200, botReply("A:B"), u"a:b"), std::nullopt);
    EXPECT_EQ(BotFileResponse::bot(201, botReply("a:b"), u"a:b")->id, "a:b");
    EXPECT_EQ(BotFileResponse::bot(304, botReply("a:b"), u"a:b"), std::nullopt);
    // The id matches here, but the other fields are missing, so no half-filled Bot is returned.
    EXPECT_EQ(BotFileResponse::bot(200, R"({"bot":{"id":"a:b"}})", u"a:b"), std::nullopt);
}

TEST(BotFileKeep, ExactRawValues)
{
    EXPECT_EQ(fromString<BotFileKeep>(u"drive"), BotFileKeep::drive);
    EXPECT_EQ(fromString<BotFileKeep>(u"here"), BotFileKeep::here);
    // Neither case nor surrounding spaces are forgiven, and the empty text has no default choice.
    for (const char *text : {"Drive", "HERE", "", " here"})
        EXPECT_EQ(fromString<BotFileKeep>(QString(text)), std::nullopt) << text;
    EXPECT_EQ(toString(BotFileKeep::here), "here");
}
