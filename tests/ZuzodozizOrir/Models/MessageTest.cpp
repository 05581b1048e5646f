/*
 * Checks how Message repairs or refuses incoming JSON, and how the small envelopes and ScreenFrame
 * around it behave. An unusable value either raises DecodingError or is repaired with
 * seedContextInvalid set, and the encoded form must carry that flag so that a second decode gives
 * an equal message. The bulk of the combinations lives in a fixture whose rows state the expected
 * outcome, while the other tests spell out single rules.
 */
#include "../FixtureRows.h"

#include "ZuzodozizOrir/Json/DecodingError.h"
#include "ZuzodozizOrir/Json/JsonReaders.h"
#include "ZuzodozizOrir/Models/Message.h"
#include "ZuzodozizOrir/Models/MessageReplies.h"
#include "ZuzodozizOrir/Models/ScreenFrame.h"

#include <gtest/gtest.h>

using namespace ZuzodozizOrir;
using nlohmann::json;

namespace {

// Maps a field name from the fixture to the matching optional. A row that names a new field needs
// a branch here as well.
bool isPresent(const Message &m, const std::string &field)
{
    if (field == "text")
        return m.text.has_value();
    if (field == "card")
        return m.card.has_value();
    if (field == "tool")
        return m.tool.has_value();
    if (field == "parentId")
        return m.parentId.has_value();
    if (field == "from")
        return m.from.has_value();
    if (field == "reactions")
        return m.reactions.has_value();
    if (field == "comm")
        return m.comm.has_value();
    if (field == "mime")
        return m.mime.has_value();
    // Returning false alone would satisfy a row that lists the name as absent, so a misspelt field
    // has to be reported as a failure explicitly.
    ADD_FAILURE() << "unknown field in fixture: " << field;
    return false;
}

TEST(Message, FixtureRowsOfMissingNullAndMalformedValues)
{
    for (const auto &row : FixtureRows::rows(QStringLiteral("Models/message-rows.json"))) {
        SCOPED_TRACE(row.name);
        // expect is either the plain text "refused" or an object of expectations. The continue
        // matters, because at("flag") would throw on the text.
        if (row.expect == "refused") {
            EXPECT_THROW(Message::fromJson(row.input), DecodingError);
            continue;
        }
        const Message message = Message::fromJson(row.input);
        // flag is required in each accepted row, while role, kind, absent and present are tested
        // through their own lookups.
        EXPECT_EQ(message.seedContextInvalid, row.expect.at("flag").get<bool>());
        if (row.expect.contains("role")) {
            EXPECT_EQ(toString(message.role).toStdString(), row.expect.at("role").get<std::string>());
        }
        if (row.expect.contains("kind")) {
            EXPECT_EQ(toString(message.kind).toStdString(), row.expect.at("kind").get<std::string>());
        }
        for (const auto &field : FixtureRows::names(row.expect, "absent"))
            EXPECT_FALSE(isPresent(message, field)) << field;
        for (const auto &field : FixtureRows::names(row.expect, "present"))
            EXPECT_TRUE(isPresent(message, field)) << field;
        // Whatever was repaired, the re-encoded message reads back equal and carries the flag.
        const json encoded = message.toJson();
        EXPECT_EQ(Message::fromJson(encoded), message);
        EXPECT_EQ(encoded.at("seedContextInvalid"), message.seedContextInvalid);
    }
}

TEST(Message, RefusalNamesThePath)
{
    // The first reaction is complete and the second lacks by, so the path must carry the
    // zero-based index 1.
    const json value = json::parse(R"({"id":"m","at":1,"reactions":[{"emoji":"x","by":"u"},{"emoji":"y"}]})");
    try {
        Message::fromJson(value);
        FAIL() << "expected a refusal";
    } catch (const DecodingError &error) {
        EXPECT_EQ(error.path(), u"reactions[1].by");
        EXPECT_EQ(error.kind(), DecodingError::Kind::keyNotFound);
    }
    EXPECT_THROW(Message::fromJson(json::array()), DecodingError);
    // json() is a null value, which is refused just like the array above.
    EXPECT_THROW(Message::fromJson(json()), DecodingError);
}

TEST(Message, FullMessageRoundTripsWithoutNulls)
{
    // Sets the optional members as well, and gives at a fraction of half a millisecond, which must
    // come back unchanged. The flag is already present as false, so input and output can be
    // compared whole.
    const json full = json::parse(R"({
        "id": "m2", "role": "user", "kind": "options", "at": 1723000000123.5, "text": "Pick one",
        "card": {"title": "Q", "subtitle": "S", "options": ["a", "b"], "requestId": "r1", "seedInvalid": false},
        "tool": {"name": "ran tests", "ok": true, "spoken": "done", "setup": false},
        "parentId": "m1", "from": {"botId": "b1", "name": "Ada", "color": "blue"},
        "reactions": [{"emoji": "👍", "by": "u1"}],
        "comm": {"groupId": "g1", "withBotId": "b2", "withName": "Bo", "withColor": "green"},
        "hasImage": true, "png": "aGk=", "mime": "image/png", "seedContextInvalid": false})");
    const Message message = Message::fromJson(full);
    EXPECT_FALSE(message.seedContextInvalid);
    EXPECT_EQ(message.role, Message::Role::user);
    EXPECT_EQ(message.card->requestId, u"r1");
    EXPECT_EQ(message.reactions->at(0).emoji, QString::fromUtf8("👍"));
    EXPECT_EQ(message.toJson(), full);
    EXPECT_EQ(Message::fromJson(message.toJson()), message);

    const Message bare = Message::fromJson(json::parse(R"({"id":"m3","at":5,"role":"bot","kind":"text"})"));
    // Optional members that were not received are left out, but seedContextInvalid is written even
    // when false and even though the input lacked it.
    EXPECT_EQ(bare.toJson(),
              json::parse(R"({"id":"m3","at":5,"role":"bot","kind":"text","seedContextInvalid":false})"));

    // A repaired role is written back as "bot" with the flag, so the repair survives re-encoding.
    const Message repaired =
        Message::fromJson(json::parse(R"({"id":"m4","at":5,"role":"assistant","kind":"text"})"));
    // Decoding the result again sees a valid role, so without the stored flag nothing would show
    // that "assistant" had been replaced.
    EXPECT_EQ(repaired.toJson().at("role"), "bot");
    EXPECT_EQ(repaired.toJson().at("seedContextInvalid"), true);
}

TEST(Message, EqualityCoversTheFlagAndDateIsMilliseconds)
{
    Message a;
    a.id = QStringLiteral("m");
    a.at = 1723000000000;
    Message b = a;
    EXPECT_EQ(a, b);
    b.seedContextInvalid = true;
    EXPECT_NE(a, b);
    // 1723000000000 is taken as milliseconds since the epoch in UTC, which is the moment built
    // here.
    EXPECT_EQ(a.date(), QDateTime(QDate(2024, 8, 7), QTime(3, 6, 40), Qt::UTC));
    EXPECT_FALSE(a.text.has_value());
    EXPECT_FALSE(a.seedContextInvalid);
}

TEST(Message, BareRoleAndKind)
{
    EXPECT_EQ(Message::roleFromJson(json("user")), Message::Role::user);
    // An unfamiliar role turns into bot, while an unfamiliar kind becomes unknown. A number or
    // null is refused in both cases.
    EXPECT_EQ(Message::roleFromJson(json("assistant")), Message::Role::bot);
    EXPECT_THROW(Message::roleFromJson(json(3)), DecodingError);
    EXPECT_EQ(Message::kindFromJson(json("screen")), Message::Kind::screen);
    EXPECT_EQ(Message::kindFromJson(json("Screen")), Message::Kind::unknown);
    EXPECT_THROW(Message::kindFromJson(json()), DecodingError);
    // fromString does no repairing: a word that doesn't match exactly gives nullopt and leaves the
    // fallback to the caller.
    EXPECT_EQ(fromString<Message::Kind>(u"Text"), std::nullopt);
    EXPECT_EQ(fromString<Message::Role>(u"user"), Message::Role::user);
}

TEST(ScreenFrame, DataIsStrictBase64)
{
    // "aGk=" decodes to the two bytes of "hi". A line break, a trailing space or a foreign
    // character must give nullopt, although a lenient Base64 decoder would skip them and still
    // return bytes.
    EXPECT_EQ(ScreenFrame({QStringLiteral("aGk="), QStringLiteral("image/png")}).data(), QByteArray("hi"));
    EXPECT_FALSE(ScreenFrame({QStringLiteral("aG\nk="), QStringLiteral("image/png")}).data().has_value());
    EXPECT_FALSE(ScreenFrame({QStringLiteral("aGk= "), QStringLiteral("image/png")}).data().has_value());
    EXPECT_FALSE(ScreenFrame({QStringLiteral("a*k="), QStringLiteral("image/png")}).data().has_value());
}

TEST(MessageReplies, Envelopes)
{
    const auto response = MessageResponse::fromJson(json::parse(R"({"message":{"id":"m","at":1}})"));
    EXPECT_EQ(response.message.id, u"m");
    EXPECT_TRUE(response.message.seedContextInvalid); // no role and no kind
    // A message without at is refused inside the envelope too, so leniency covers role and kind
    // but not the required time.
    EXPECT_THROW(MessageResponse::fromJson(json::parse(R"({"message":{"id":"m"}})")), DecodingError);
    EXPECT_THROW(MessageResponse::fromJson(json::object()), DecodingError);
    EXPECT_EQ(ActiveBranchResponse::fromJson(json::parse(R"({"activeLeafId":"m9"})")).activeLeafId, u"m9");
    // A null leaf id is refused, not read as an empty branch.
    EXPECT_THROW(ActiveBranchResponse::fromJson(json::parse(R"({"activeLeafId":null})")), DecodingError);
    EXPECT_EQ(ActiveBranchResponse{QStringLiteral("m9")}.toJson(), json::parse(R"({"activeLeafId":"m9"})"));
}

} // namespace
