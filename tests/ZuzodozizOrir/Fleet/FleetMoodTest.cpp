// The fleet's mood and the ordered lines of conversations that wait, work or have news.
#include "../Store/StoreFixtures.h"

#include "ZuzodozizOrir/Fleet/FleetMood.h"
#include "ZuzodozizOrir/Store/CompanionState.h"

#include <gtest/gtest.h>

using namespace ZuzodozizOrir;
using namespace StoreFixtures;

namespace {

TEST(FleetMood, PrecedenceAndTexts)
{
    // Each row leaves lower-ranked counts above zero where it can, to show what wins: offline,
    // then approvals, then working, then unread. A negative count is treated like zero, so -3
    // approvals do not hide one unread reply.
    const struct {
        bool offline;
        int approvals, working, unread;
        const char *state, *label, *spoken;
    } rows[] = {
        {true, 3, 2, 5, "sleepy", "Offline", "The watch is offline"},
        {false, 1, 2, 5, "notifying", "1 needs you", "One bot needs your approval"},
        {false, 2, 0, 0, "notifying", "2 need you", "2 bots need your approval"},
        {false, 12, 0, 0, "notifying", "12 need you", "12 bots need your approval"},
        {false, 0, 1, 5, "working", "Working", "Your bots are working"},
        {false, -3, 0, 1, "surprised", "New replies", "You have new replies"},
        {false, 0, 0, 0, "idle", "Up to date", "Everything is up to date"},
        {false, -1, -1, -1, "idle", "Up to date", "Everything is up to date"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.label);
        const FleetMood mood = FleetMood::from(row.offline, row.approvals, row.working, row.unread);
        EXPECT_EQ(mood.state(), row.state);
        EXPECT_EQ(mood.label(), row.label);
        EXPECT_EQ(mood.spoken(), row.spoken);
    }
    // A count other than exactly one takes the plural, even zero made by hand.
    EXPECT_EQ(FleetMood::needsYou(0).label(), "0 need you");
    EXPECT_EQ(FleetMood::needsYou(0).spoken(), "0 bots need your approval");
}

// Shorthand for a bot's text message. The parent key is added only when a parent is given, so that
// a message without one lacks the key instead of holding an empty value.
Message said(const char *id, double at, const char *text, const char *parent = nullptr)
{
    nlohmann::json extra = {{"text", text}};
    if (parent)
        extra["parentId"] = parent;
    return message(id, "bot", "text", at, extra);
}

TEST(FleetUpdates, OneLinePerThreadInKindOrder)
{
    CompanionState state;
    // The flags overlap on purpose. "waiting" is busy, unread and has approvals, "busy" is also
    // unread, and both must still end up with one line, for the most pressing kind.
    state.bots = {
        bot("quiet", "tq"),
        bot("busy", "tb", {{"busy", true}, {"unread", true}}),
        bot("news", "tn", {{"unread", true}}),
        bot("waiting", "tw", {{"busy", true}, {"unread", true}}),
        bot("hidden", "th", {{"hidden", true}, {"busy", true}}),
        bot("tool", "tt", {{"busy", true}}),
        bot("screen", "ts", {{"unread", true}}),
    };
    // The first room shares thread "tq" with the bot "quiet". That thread gets no line although
    // the room is unread.
    state.rooms = {room("r-quiet", "tq", {{"unread", true}}), room("r-busy", "tr", {{"busyBotId", "busy"}}),
                   room("r-news", "trn", {{"unread", true}})};
    // Two approvals wait in one thread. The newer one, at 5, supplies both the line and the card,
    // so the expected request is "q2".
    state.messages["tw"] = {approval("a-old", 1, "q1",
                                     {{"card",
                                       {{"title", "Old"},
                                        {"subtitle", ""},
                                        {"options", {"Allow"}},
                                        {"requestId", "q1"},
                                        {"tool", "shell"}}}}),
                            approval("a-new", 5, "q2",
                                     {{"card",
                                       {{"title", "Run ls?"},
                                        {"subtitle", "ls -la"},
                                        {"options", {"Allow"}},
                                        {"requestId", "q2"},
                                        {"tool", "shell"}}}})};
    state.messages["th"] = {approval("a-hidden", 3, "q3")}; // title "Run it?", empty subtitle
    // The later message speaks for the thread. Its line break is kept, unlike one in streamed
    // text, which becomes a space.
    state.messages["tn"] = {said("n1", 1, "first"), said("n2", 2, "two\nlines")};
    // The thread ends in a tool activity, so its working line is the tool's name and not the text
    // before it.
    state.messages["tt"] = {said("t1", 1, "x"),
                            message("t2", "bot", "activity", 2, {{"tool", {{"name", "grep"}}}})};
    state.messages["ts"] = {message("s1", "bot", "screen", 1)};
    // Nothing is streaming here and no tool is named, so the line falls back to the plain working
    // text and "hello" is not shown.
    state.messages["tr"] = {said("r1", 1, "hello")};
    // For an options card the title is the line, even with a subtitle present. For an approval the
    // subtitle comes first, and the title steps in only when it is empty, as in "th".
    state.messages["trn"] = {
        message("o1", "bot", "options", 1,
                {{"card", {{"title", "Pick one"}, {"subtitle", "s"}, {"options", {"A"}}}}})};
    // The line keeps the last 120 characters: 100 of "z", the three of "x y", and so 17 of the 179
    // "a".
    state.streaming["tb"] = QString(179, u'a') + u"x\ny" + QString(100, u'z'); // 282 characters

    using K = FleetUpdate::Kind;
    const QList<FleetUpdate> updates = fleetUpdates(state);
    QList<std::tuple<QString, K, QString>> seen;
    for (const FleetUpdate &update : updates)
        seen.append({update.threadId, update.kind, update.line});
    // Threads that need the user come first, then working ones, then those to review. Within a
    // kind the expected order is that of the bots, followed by the rooms. The hidden bot is still
    // listed, because its approval waits for an answer.
    const QList<std::tuple<QString, K, QString>> expected = {
        {"tw", K::needsYou, "ls -la"},
        {"th", K::needsYou, "Run it?"},
        {"tb", K::working, QString(17, u'a') + u"x y" + QString(100, u'z')},
        {"tt", K::working, "grep"},
        {"tr", K::working, QString::fromUtf8("Working\u2026")},
        {"tn", K::toReview, "two\nlines"},
        {"ts", K::toReview, "Screenshot"},
        {"trn", K::toReview, "Pick one"},
    };
    EXPECT_EQ(seen, expected);
    // Stops the test here if the card is missing, since the next line reads through it.
    ASSERT_TRUE(updates[0].card);
    EXPECT_EQ(updates[0].card->requestId, "q2");
    // A card goes with needsYou and with no other kind: "trn" takes its line from a card but does
    // not carry one.
    for (const FleetUpdate &update : updates)
        EXPECT_EQ(update.card.has_value(), update.kind == K::needsYou) << update.threadId.toStdString();
}

TEST(FleetUpdates, WorkingLineCountsUserPerceivedCharacters)
{
    CompanionState state;
    state.bots = {bot("b", "t", {{"busy", true}})};
    // 130 flags, each two code points; the line keeps the last 120 whole.
    QString flags;
    // A flag is a pair of regional indicators, and each of those takes two UTF-16 units, so one
    // flag is four units long.
    for (int i = 0; i < 130; ++i)
        flags += QString::fromUtf8("\U0001F1EB\U0001F1F7");
    state.streaming["t"] = flags;
    const QList<FleetUpdate> updates = fleetUpdates(state);
    ASSERT_EQ(updates.size(), 1);
    // 120 flags of four units are 480. Counting units or code points instead would leave fewer
    // flags and could cut one in half.
    EXPECT_EQ(updates[0].line.size(), 120 * 4);
    // A carriage return is not a line feed: it stays.
    state.streaming["t"] = "a\r\nb";
    // Only the line feed turns into a space. value(0) gives a default update if the list is empty,
    // so the check fails without reading past the end.
    EXPECT_EQ(fleetUpdates(state).value(0).line, "a\r b");
}

} // namespace
