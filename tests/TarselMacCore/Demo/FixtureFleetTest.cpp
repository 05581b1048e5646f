/*
 * Checks that the built-in sample documents still decode and hold the expected values. The first
 * test calls decode() directly and gets a variant, either the fixture or an error sentence; the
 * tests of fleet, transcript, plan and memories go through standard(), which returns the finished
 * fixture. They pin each part by its count and by chosen fields, so a change to the sample data
 * shows up here. The last two tests cover the error sentence and the text form of CalendarEvent
 * kinds.
 */
#include "TarselMacCore/Demo/FixtureFleet.h"

#include <gtest/gtest.h>

using namespace TarselMacCore;
using ZuzodozizOrir::Message;

TEST(FixtureFleet, SampleDataDecodesThroughTheSharedDecoders)
{
    // standard() stops the program when the built-in documents no longer decode; this keeps that from
    // ever reaching a user.
    const auto decoded = FixtureFleet::decode(FixtureFleet::fleetJSON, FixtureFleet::transcriptJSON);
    // The message after << is built only when the assertion fails, so std::get<QString> is not
    // reached while the variant holds a fixture, where it would throw.
    ASSERT_TRUE(std::holds_alternative<FixtureFleet>(decoded)) << qPrintable(std::get<QString>(decoded));
    EXPECT_EQ(std::get<FixtureFleet>(decoded), FixtureFleet::standard());
}

TEST(FixtureFleet, FleetHasThreeTeammatesAndOneRoom)
{
    const FixtureFleet fixture = FixtureFleet::standard();
    // The size is asserted fatally because the lines below index the list; a shorter list must end
    // the test here.
    ASSERT_EQ(fixture.fleet.bots.size(), 3);
    const QStringList names{fixture.fleet.bots[0].name, fixture.fleet.bots[1].name,
                            fixture.fleet.bots[2].name};
    EXPECT_EQ(names, QStringList({"Scout", "Quill", "Ledger"}));
    const auto &scout = fixture.fleet.bots[0];
    EXPECT_EQ(scout.threadId, "thread-scout");
    EXPECT_EQ(scout.color, "blue");
    EXPECT_EQ(scout.busy, true);
    EXPECT_EQ(scout.modelSelection.instanceId, "ghost");
    EXPECT_EQ(scout.createdAt, 1723000000000.0);
    EXPECT_TRUE(fixture.fleet.bots[1].unread);
    // Members the document does not carry stay absent.
    EXPECT_FALSE(scout.character);
    EXPECT_FALSE(scout.pinned);
    EXPECT_FALSE(scout.hidden);
    EXPECT_FALSE(scout.tasks);
    EXPECT_FALSE(scout.modelFallbacks);

    ASSERT_EQ(fixture.fleet.groups.size(), 1);
    const auto &room = fixture.fleet.groups[0];
    EXPECT_EQ(room.name, "Launch prep");
    EXPECT_EQ(room.threadId, "thread-room");
    EXPECT_EQ(room.memberIds, QList<QString>({"bot-scout", "bot-quill"}));
    EXPECT_EQ(room.bulletin, "Weekly plan lives here.");
}

TEST(FixtureFleet, TranscriptEndsInThePendingApprovalCard)
{
    const FixtureFleet fixture = FixtureFleet::standard();
    ASSERT_EQ(fixture.transcript.size(), 6);
    QStringList ids;
    for (const auto &message : fixture.transcript)
        ids << message.id;
    EXPECT_EQ(ids, QStringList({"m-1", "m-2", "m-3", "m-4", "m-5", "m-approve"}));
    EXPECT_EQ(fixture.transcript[3].text, QStringLiteral("Sounds right \u2014 go ahead."));

    const Message &activity = fixture.transcript[2];
    EXPECT_EQ(activity.kind, Message::Kind::activity);
    // text is an optional, so this asks for no text at all; an empty string would fail. The
    // activity's content sits in tool instead.
    EXPECT_FALSE(activity.text);
    ASSERT_TRUE(activity.tool);
    EXPECT_EQ(activity.tool->name, "Read your saved routine");
    EXPECT_EQ(activity.tool->ok, true);

    for (qsizetype i = 0; i < 5; ++i)
        EXPECT_FALSE(fixture.transcript[i].card) << i;
    const Message &approve = fixture.transcript[5];
    EXPECT_EQ(approve.kind, Message::Kind::options);
    ASSERT_TRUE(approve.card);
    EXPECT_TRUE(approve.card->isPending());
    // dismissed is an optional flag and this tests whether it is set, so a decoded false would
    // fail as well.
    EXPECT_FALSE(approve.card->dismissed);
    EXPECT_EQ(approve.card->requestId, "req-commit-1");
    EXPECT_EQ(approve.card->subtitle, "git commit -m \"Tidy the sidebar layout\"");
    EXPECT_EQ(approve.card->options, QList<QString>({"Allow once", "Always allow", "Deny"}));
    ASSERT_TRUE(approve.card->why);
    EXPECT_EQ(approve.card->why->intent, "Prepare the weekly changelog entry.");
}

TEST(FixtureFleet, PlanAndMemoriesAreTheSampleTables)
{
    const FixtureFleet fixture = FixtureFleet::standard();
    ASSERT_EQ(fixture.plan.size(), 3);
    EXPECT_EQ(fixture.plan[1].start, "11:30");
    EXPECT_EQ(fixture.plan[2].minutes, 45);
    for (const auto &block : fixture.plan)
        EXPECT_TRUE(block.included);
    ASSERT_EQ(fixture.memories.size(), 3);
    EXPECT_EQ(fixture.memories[2].origin, QStringLiteral("Approval preference · Sample"));
}

TEST(FixtureFleet, DocumentThatNoLongerDecodesGivesTheStopSentence)
{
    // The fleet document is the valid one, so the failure must come from the transcript, whose
    // single message has no id.
    const auto decoded = FixtureFleet::decode(FixtureFleet::fleetJSON, R"([{"role":"user","at":1}])");
    ASSERT_TRUE(std::holds_alternative<QString>(decoded));
    EXPECT_TRUE(std::get<QString>(decoded).startsWith(
        "M0 fixture JSON no longer matches ZuzodozizOrir's wire contract: "));
    // The fixed opening sentence does not contain "id", so the match has to come from the detail
    // appended after it.
    EXPECT_TRUE(std::get<QString>(decoded).contains("id"));
}

TEST(CalendarEvent, KindTextsRoundTripAndOtherTextsGiveNoKind)
{
    for (auto kind : {CalendarEvent::Kind::focus, CalendarEvent::Kind::meeting,
                      CalendarEvent::Kind::breakTime, CalendarEvent::Kind::suggested})
        EXPECT_EQ(CalendarEvent::kindFromString(CalendarEvent::toString(kind)), kind);
    EXPECT_EQ(CalendarEvent::toString(CalendarEvent::Kind::breakTime), "breakTime");
    // Matching is case-sensitive, and an unknown text gives an empty optional instead of a default
    // kind.
    EXPECT_FALSE(CalendarEvent::kindFromString("Focus"));
    EXPECT_FALSE(CalendarEvent::kindFromString(""));
}
