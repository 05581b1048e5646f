/*
 * Feeds small hand-written JSON documents to the fromJson readers of four companion reply models
 * and checks what is accepted, what raises DecodingError and, for two of them, what toJson writes
 * back. Refused input has to end in an exception, not in a half-filled object. The tests share no
 * state, so each can run alone. Only the URL test also pins the error's kind, path and text; the
 * others accept any DecodingError.
 */
#include "ZuzodozizOrir/Json/DecodingError.h"
#include "ZuzodozizOrir/Models/APIErrorBody.h"
#include "ZuzodozizOrir/Models/CloudDesktopSession.h"
#include "ZuzodozizOrir/Models/ConfigStatus.h"
#include "ZuzodozizOrir/Models/PairResponse.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace ZuzodozizOrir;
using nlohmann::json;

namespace {

TEST(CloudDesktopSession, OnlyHttpsWithAHost)
{
    // The scheme arrives in upper case and the host in mixed case. Both must come out in lower
    // case, so the HTTPS rule may not compare the raw text case-sensitively.
    const auto accepted =
        CloudDesktopSession::fromJson(json{{"joinUrl", "HTTPS://Desk.Example.com/join?x=1"}});
    EXPECT_EQ(accepted.url().scheme(), u"https");
    EXPECT_EQ(accepted.url().host(), u"desk.example.com");
    EXPECT_EQ(accepted.url().query(), u"x=1");

    // Each value is a proper JSON string, so the failure concerns its content: wrong or missing
    // scheme, no host, or a space in the host. All share one kind, message and path.
    for (const char *text : {"http://desk.example.com/join", "", "/join/here", "desk.example.com/join",
                             "https:///join", "https://", "ftp://desk.example.com", "https://exa mple.com"}) {
        SCOPED_TRACE(text);
        try {
            CloudDesktopSession::fromJson(json{{"joinUrl", text}});
            // Runs only when nothing was thrown. ADD_FAILURE lets the loop go on to the next text,
            // whereas FAIL would leave the test.
            ADD_FAILURE() << "accepted";
        } catch (const DecodingError &error) {
            EXPECT_EQ(error.kind(), DecodingError::Kind::dataCorrupted);
            EXPECT_EQ(error.description(), u"Cloud desktop URL must be HTTPS");
            EXPECT_EQ(error.path(), u"joinUrl");
        }
    }
    // A missing, misnamed or null key must still be refused, but callers can tell it from a bad
    // URL because the kind differs.
    for (const json &value :
         {json::object(), json{{"url", "https://desk.example.com"}}, json{{"joinUrl", nullptr}}}) {
        SCOPED_TRACE(value.dump());
        try {
            CloudDesktopSession::fromJson(value);
            ADD_FAILURE() << "accepted";
        } catch (const DecodingError &error) {
            EXPECT_NE(error.kind(), DecodingError::Kind::dataCorrupted);
        }
    }
}

TEST(ConfigStatus, OptionalMembersStrictWhenPresent)
{
    const ConfigStatus empty = ConfigStatus::fromJson(json::object());
    EXPECT_EQ(empty, ConfigStatus{});
    EXPECT_EQ(empty.toJson(), json::object());

    const ConfigStatus tts =
        ConfigStatus::fromJson(json::parse(R"({"tts": {"configured": true, "voice": null}})"));
    ASSERT_TRUE(tts.tts.has_value());
    EXPECT_TRUE(tts.tts->configured);
    EXPECT_FALSE(tts.tts->voice.has_value());
    EXPECT_FALSE(tts.tts->apiKeyConfigured.has_value());
    EXPECT_FALSE(tts.tts->ready.has_value());
    // The null voice was read as absent, so it is dropped on encoding and the output is shorter
    // than the input.
    EXPECT_EQ(tts.toJson(), json::parse(R"({"tts": {"configured": true}})"));

    // Optional covers the member as a whole. Once a section is present and not null, its own
    // required fields and types count: box without configured fails, and so does a number where a
    // boolean belongs.
    for (const char *text :
         {R"({"box": {}})", R"({"composio": {"configured": 1}})", R"({"profile": {"name": "A"}})",
          R"({"tts": {"configured": true, "ready": "yes"}})", R"({"box": []})"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(ConfigStatus::fromJson(json::parse(text)), DecodingError);
    }
    const json full = json::parse(R"({"composio": {"configured": true, "apiKeyConfigured": false},
        "box": {"configured": false, "ready": true}, "tts": {"configured": true, "voice": "alloy"},
        "profile": {"name": "Ada", "email": "ada@example.com"}})");
    EXPECT_EQ(ConfigStatus::fromJson(full).toJson(), full);
    EXPECT_FALSE(ConfigStatus::fromJson(json::parse(R"({"box": null})")).box.has_value());
}

TEST(PairResponse, DeviceIsRequiredWhole)
{
    const json good = json::parse(R"({"token": "tok", "serverName": "Mac",
        "device": {"id": "d1", "name": "Phone", "createdAt": 1, "lastSeenAt": 2}})");
    const PairResponse response = PairResponse::fromJson(good);
    EXPECT_EQ(response.device.id, u"d1");
    EXPECT_EQ(response.toJson(), good);
    json missing = good;
    // Works on a copy, so that good stays whole for the token case below.
    missing["device"].erase("lastSeenAt");
    EXPECT_THROW(PairResponse::fromJson(missing), DecodingError);
    json noToken = good;
    noToken.erase("token");
    EXPECT_THROW(PairResponse::fromJson(noToken), DecodingError);

    PairedDevice later = response.device;
    // Changes one field and keeps the id, which shows that equality compares more than the
    // identifier.
    later.lastSeenAt = 3;
    EXPECT_NE(later, response.device);
    EXPECT_EQ(later.id, response.device.id);
}

TEST(APIErrorBody, ReadsOnlyTheErrorText)
{
    EXPECT_EQ(APIErrorBody::fromJson(json::parse(R"({"error": "Nope", "code": 7})")).error, u"Nope");
    // The last text is a bare JSON string, not an object, and is refused even though it holds
    // readable words.
    for (const char *text :
         {R"({"message": "Nope"})", R"({"error": null})", R"({"error": 3})", R"("Nope")"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(APIErrorBody::fromJson(json::parse(text)), DecodingError);
    }
}

} // namespace
