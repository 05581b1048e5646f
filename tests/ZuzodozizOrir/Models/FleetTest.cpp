/*
 * Checks how Fleet, Room and GroupResponder read JSON at two levels of strictness. Inside a fleet,
 * a list element that can't be decoded is dropped and the rest keep their order, while a list of
 * the wrong JSON type fails the whole decode. A Room decoded by itself throws instead. Three of
 * the tests load the same fixture and address its rows by position, so reordering that file would
 * break them.
 */
#include "../FixtureRows.h"

#include "ZuzodozizOrir/Json/DecodingError.h"
#include "ZuzodozizOrir/Models/Fleet.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace ZuzodozizOrir;
using nlohmann::json;

namespace {

// Joins id and threadId because ids may repeat: the two bots called b1 show up as b1/t1 and
// b1/t1b, so the test can tell which one was kept and where.
QStringList ids(const QList<Bot> &bots)
{
    QStringList result;
    for (const auto &bot : bots)
        result << bot.id + u'/' + bot.threadId;
    return result;
}

QStringList ids(const QList<Room> &rooms)
{
    QStringList result;
    for (const auto &room : rooms)
        result << room.id + u'/' + room.threadId;
    return result;
}

TEST(Fleet, SkipsUnreadableTeammatesAndRoomsInOrder)
{
    const Fleet fleet = Fleet::fromJson(FixtureRows::load(QStringLiteral("Models/fleet-mixed.json")));
    // b2 lacks modelSelection, b4 holds a refused message, then null, a number and a text: all skipped.
    // The duplicate id stays.
    EXPECT_EQ(ids(fleet.bots), (QStringList{"b1/t1", "b3/t3", "b1/t1b"}));
    // Index 2 counts the bots that were kept, so this is b1/t1b. Its busy state is unreported,
    // which differs from false.
    EXPECT_FALSE(fleet.bots[2].busy.has_value());
    // g2's responder has no kind; g3 holds a refused message. The twin with an unknown responder kind and
    // a member that no teammate matches stays as received.
    EXPECT_EQ(ids(fleet.groups), (QStringList{"g1/tg1", "g1/tg1b"}));
    EXPECT_EQ(fleet.groups[1].defaultResponder,
              (GroupResponder{QStringLiteral("round-robin"), std::nullopt}));
    EXPECT_EQ(fleet.groups[1].memberIds, QList<QString>{QStringLiteral("b9")});
}

TEST(Fleet, EmptyAndFailingShapes)
{
    // A missing or null list counts as empty, and so does one whose elements are all unreadable. A
    // list given as an object, text or number fails, as does a root that is not an object.
    struct Case {
        const char *text;
        bool fails;
    } cases[] = {
        {R"({})", false},
        {R"({"bots": null, "groups": null})", false},
        {R"({"bots": [], "groups": []})", false},
        {R"({"bots": [null, 1, "x"]})", false},
        {R"({"bots": {}, "groups": []})", true},
        {R"({"bots": "b1"})", true},
        {R"({"groups": {"id": "g"}})", true},
        {R"({"groups": 0})", true},
        {R"([])", true},
        {R"(null)", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        const json value = json::parse(c.text);
        if (c.fails) {
            EXPECT_THROW(Fleet::fromJson(value), DecodingError);
        } else {
            const Fleet fleet = Fleet::fromJson(value);
            EXPECT_TRUE(fleet.bots.isEmpty());
            EXPECT_TRUE(fleet.groups.isEmpty());
        }
    }
}

TEST(Fleet, BotsAsObjectFailsEvenWithValidGroups)
{
    json value = FixtureRows::load(QStringLiteral("Models/fleet-mixed.json"));
    // Puts the first bot itself where the array was. The bot is readable, so only the container
    // type can cause the failure.
    value["bots"] = value["bots"][0];
    try {
        Fleet::fromJson(value);
        FAIL() << "accepted";
    } catch (const DecodingError &error) {
        // The path stops at the list's key, without an index, because no element was reached.
        EXPECT_EQ(error.path(), u"bots");
        EXPECT_EQ(error.kind(), DecodingError::Kind::typeMismatch);
    }
}

TEST(Room, StrictAlonePlusRoundTrip)
{
    const json fixture = FixtureRows::load(QStringLiteral("Models/fleet-mixed.json"));
    // Outside the fleet a room has no leniency.
    EXPECT_THROW(Room::fromJson(fixture["groups"][1]), DecodingError);
    EXPECT_THROW(Room::fromJson(fixture["groups"][2]), DecodingError);

    const Room room = Room::fromJson(fixture["groups"][0]);
    EXPECT_EQ(room.defaultResponder.botId, u"b1");
    const json encoded = room.toJson();
    // contains() is also true for a key holding null, so these checks demand that the keys be left
    // out altogether.
    EXPECT_FALSE(encoded.contains("dm"));
    EXPECT_FALSE(encoded.contains("busyBotId"));
    EXPECT_FALSE(encoded.contains("hasMore"));
    EXPECT_FALSE(encoded.contains("messages"));
    EXPECT_EQ(Room::fromJson(encoded), room);

    // A responder needs its kind, but a missing botId is no error, even for the kind "bot".
    const GroupResponder noBot = GroupResponder::fromJson(json::parse(R"({"kind":"bot"})"));
    EXPECT_FALSE(noBot.botId.has_value());
    EXPECT_EQ(noBot.toJson(), json::parse(R"({"kind":"bot"})"));
}

} // namespace
