// Folding the event stream into the companion state.
#include "StoreFixtures.h"

#include "ZuzodozizOrir/Frames/StreamFrame.h"
#include "ZuzodozizOrir/Store/CompanionState.h"

#include <gtest/gtest.h>

using namespace ZuzodozizOrir;
using namespace StoreFixtures;
using nlohmann::json;

namespace {

void applyJson(CompanionState &state, const json &frame)
{
    state.apply(StreamFrame::fromJson(frame));
}

json delta(const char *threadId, const char *text, const char *streamKind)
{
    json event = {{"type", "content.delta"}, {"threadId", threadId}, {"delta", text}};
    if (streamKind)
        event["streamKind"] = streamKind;
    return {{"kind", "runtime"}, {"event", event}};
}

json notify(int n)
{
    const std::string text = "n" + std::to_string(n);
    return {{"kind", "notify"},
            {"seq", n},
            {"notification",
             {{"kind", "approval"},
              {"botId", "b1"},
              {"botName", "Ada"},
              {"threadId", "t1"},
              {"title", text},
              {"body", text}}}};
}

// A recorded session: the roster arrives, a conversation branches, replies stream in, a room asks for an
// approval, notifications pile up, cards come and go, and a teammate and a room are deleted.
TEST(FrameReducer, ReplaysARecordedSession)
{
    json b2 = botJson("b2", "t2");
    b2["unread"] = true;
    json b3 = botJson("b3", "t3");
    b3["unread"] = true;
    b3["hidden"] = true;
    json g1 = roomJson("g1", "tg");
    g1["unread"] = true;

    const std::vector<json> frames = {
        {{"kind", "hello"}, {"cursor", "e1:0"}, {"resumed", false}, {"seq", 0}},
        {{"kind", "bot"}, {"bot", botJson("b1", "t1")}},
        {{"kind", "bot"}, {"bot", b2}},
        {{"kind", "bot"}, {"bot", b3}},
        {{"kind", "group"}, {"group", g1}},
        {{"kind", "message"},
         {"threadId", "t1"},
         {"message", messageJson("m1", "user", "text", 1000, {{"text", "hi"}})}},
        delta("t1", "Hel", "assistant_text"),
        delta("t1", "lo", "assistant_text"),
        delta("t1", "hmm", "reasoning_text"),
        // An approval request answers m1: the branch moves, the live text stays.
        {{"kind", "message"},
         {"threadId", "t1"},
         {"message", messageJson("m2", "bot", "options", 2000,
                                 {{"parentId", "m1"},
                                  {"card",
                                   {{"title", "Run?"},
                                    {"subtitle", ""},
                                    {"options", {"Allow", "Deny"}},
                                    {"requestId", "r1"}}}})}},
        {{"kind", "computer"}, {"botId", "b1"}, {"state", "busy"}},
        {{"kind", "message"},
         {"threadId", "t1"},
         {"message", messageJson("m3", "bot", "text", 2500, {{"parentId", "m1"}, {"text", "Hello"}})}},
        {{"kind", "thread"}, {"threadId", "t1"}, {"activeLeafId", "m2"}},
        {{"kind", "message.patch"},
         {"threadId", "t1"},
         {"message", messageJson("m1", "user", "text", 1000, {{"text", "hi there"}})}},
        {{"kind", "message"},
         {"threadId", "tg"},
         {"message",
          messageJson(
              "r1", "bot", "options", 2000,
              {{"card",
                {{"title", "Deploy?"}, {"subtitle", ""}, {"options", {"Yes"}}, {"requestId", "r2"}}}})}},
        delta("t2", "abc", "assistant_text"),
        delta("tg", "ignored", nullptr),
        {{"kind", "screen"}, {"botId", "b2"}, {"png", "AAAA"}},
        {{"kind", "card.v0"},
         {"threadId", "t1"},
         {"card", cardJson("running-task", "c1", "t1", "2024-08-07T10:00:00Z")}},
        {{"kind", "card.v0"},
         {"threadId", "t1"},
         {"card", cardJson("approval-request", "c2", "t1", "2024-08-07T10:05:00Z", answeredBy("ios"))}},
        {{"kind", "card.v0"},
         {"threadId", "t1"},
         {"card", cardJson("question", "c3", "t1", "2024-08-07T10:06:00Z")}},
        {{"kind", "card.v0.removed"}, {"threadId", "t1"}, {"cardId", "c1"}},
        {{"kind", "card.v0.removed"}, {"threadId", "t1"}, {"cardId", "c2"}},
        {{"kind", "mystery"}, {"seq", 7}},
        {{"kind", "config"}},
    };

    CompanionState state;
    for (const json &frame : frames)
        applyJson(state, frame);

    // Before the deletions.
    EXPECT_EQ(ids(state.transcript(u"t1"_qs)), QStringList({"m1", "m2", "m3"})); // arrival order
    EXPECT_EQ(ids(state.visibleTranscript(u"t1"_qs)), QStringList({"m1", "m2"}));
    EXPECT_EQ(state.transcript(u"t1"_qs).first().text, u"hi there"_qs);
    EXPECT_EQ(state.bot(u"b1"_qs)->activeLeafId, u"m2"_qs);
    EXPECT_FALSE(state.streaming.contains(u"t1"_qs)); // cleared by the bot's text reply
    EXPECT_FALSE(state.reasoning.contains(u"t1"_qs));
    EXPECT_EQ(state.streaming.value(u"t2"_qs), u"abc"_qs);
    EXPECT_FALSE(state.streaming.contains(u"tg"_qs));
    EXPECT_EQ(state.unreadCount(), 2); // b2 and g1; hidden b3 does not count

    auto pending = state.pendingApprovals();
    ASSERT_EQ(pending.size(), 2);
    // Equal times: the teammate's thread before the room's.
    EXPECT_EQ(pending[0].threadId, u"t1"_qs);
    EXPECT_EQ(pending[0].message.id, u"m2"_qs);
    EXPECT_EQ(pending[1].threadId, u"tg"_qs);

    QStringList cardIds;
    for (const CardV0 &c : state.cardsV0ForThread(u"t1"_qs))
        cardIds.append(c.cardId());
    EXPECT_EQ(cardIds, QStringList({"c2", "c3"})); // the answered request outlives its removal
    ASSERT_EQ(state.cardsV0AwaitingPerson().size(), 1);
    EXPECT_EQ(state.cardsV0AwaitingPerson().first().cardId(), u"c3"_qs);
    EXPECT_TRUE(state.screens.contains(u"b2"_qs));
    EXPECT_FALSE(state.cursor.has_value()); // frames never move the cursor

    for (int n = 1; n <= 103; ++n)
        applyJson(state, notify(n));
    ASSERT_EQ(state.notifications.size(), CompanionState::notificationLimit);
    EXPECT_EQ(state.notifications.first().title, u"n4"_qs);
    EXPECT_EQ(state.notifications.last().title, u"n103"_qs);

    applyJson(state, {{"kind", "bot.deleted"}, {"botId", "b2"}});
    applyJson(state, {{"kind", "group.deleted"}, {"groupId", "g1"}});
    applyJson(state, {{"kind", "bot.deleted"}, {"botId", "nobody"}});

    EXPECT_EQ(state.bot(u"b2"_qs), nullptr);
    EXPECT_FALSE(state.screens.contains(u"b2"_qs));
    EXPECT_FALSE(state.streaming.contains(u"t2"_qs));
    EXPECT_FALSE(state.messages.contains(u"t2"_qs));
    EXPECT_FALSE(state.messages.contains(u"tg"_qs));
    EXPECT_TRUE(state.rooms.isEmpty());
    EXPECT_EQ(state.unreadCount(), 0);
    pending = state.pendingApprovals();
    ASSERT_EQ(pending.size(), 1);
    EXPECT_EQ(pending[0].message.id, u"m2"_qs);
    EXPECT_EQ(state.bots.size(), 2);
}

TEST(FrameReducer, FramesThatChangeNothing)
{
    CompanionState state;
    state.bots = {bot("b1", "t1", {{"activeLeafId", "m1"}})};
    state.messages.insert("t1", {message("m1", "user", "text", 1, {{"text", "a"}})});
    state.resetCursor("e1:4");
    state.streaming.insert("t1", "partial");
    state.cardsV0.insert("t1", {card("running-task", "c1", "t1", "2024-08-07T10:00:00Z")});
    const auto snapshot = [](const CompanionState &s) {
        return std::make_tuple(s.bots, s.rooms, s.messages, s.hasMore, s.cursor, s.notifications, s.streaming,
                               s.reasoning, s.screens, s.cardsV0);
    };
    const auto before = snapshot(state);

    const std::vector<json> frames = {
        {{"kind", "hello"}, {"cursor", "e9:9"}, {"seq", 12}},
        {{"kind", "computer"}, {"botId", "b1"}},
        {{"kind", "account.change"},
         {"ping",
          {{"schemaVersion", "0.1"},
           {"type", "change-ping"},
           {"scope", "bot-index"},
           {"fromDeviceId", "d"},
           {"at", "x"}}}},
        {{"kind", "config"}, {"seq", 3}},
        {{"kind", "Message"}, {"seq", 5}},
        // Lenient kinds that could not be read arrive as unknown.
        {{"kind", "card.v0"},
         {"threadId", "t1"},
         {"card", cardJson("running-task", "c9", "t2", "2024-08-07T10:00:00Z")}},
        {{"kind", "card.v0.removed"}, {"threadId", "t1"}, {"cardId", ""}},
        {{"kind", "card.v0.removed"}, {"threadId", "t7"}, {"cardId", "c1"}},
        delta("t1", "", "assistant_text"),
        delta("t1", "x", nullptr),
        delta("t1", "x", "tool_output"),
        {{"kind", "runtime"}, {"event", {{"type", "turn.started"}, {"threadId", "t1"}}}},
        {{"kind", "bot.deleted"}, {"botId", "b9"}},
        {{"kind", "group.deleted"}, {"groupId", "g9"}},
    };
    for (const json &frame : frames) {
        SCOPED_TRACE(frame.dump());
        applyJson(state, frame);
        EXPECT_TRUE(snapshot(state) == before);
    }

    // A card frame whose card belongs to another thread is refused by the reducer too.
    state.apply(Frame{Frame::CardV0{"t1", card("running-task", "c9", "t2", "2024-08-07T10:00:00Z")}});
    EXPECT_TRUE(snapshot(state) == before);
}

TEST(FrameReducer, MessagesMoveTheBranchAndClearLiveTextByRoleAndKind)
{
    CompanionState state;
    state.bots = {bot("b1", "t1")};
    state.rooms = {room("g1", "tg")};
    const auto live = [&] {
        state.streaming.insert("t1", "s");
        state.reasoning.insert("t1", "r");
    };

    live();
    state.apply(Frame{Frame::Message{"t1", message("u1", "user", "text", 1, {{"text", "q"}})}});
    EXPECT_EQ(state.bot(u"b1"_qs)->activeLeafId, u"u1"_qs);
    EXPECT_TRUE(state.streaming.contains(u"t1"_qs));

    state.apply(Frame{Frame::Message{"t1", approval("o1", 2, "r1")}});
    EXPECT_EQ(state.bot(u"b1"_qs)->activeLeafId, u"o1"_qs);
    EXPECT_TRUE(state.reasoning.contains(u"t1"_qs));

    state.apply(Frame{Frame::Message{"t1", message("a1", "bot", "text", 3, {{"text", "done"}})}});
    EXPECT_EQ(state.bot(u"b1"_qs)->activeLeafId, u"a1"_qs);
    EXPECT_FALSE(state.streaming.contains(u"t1"_qs));
    EXPECT_FALSE(state.reasoning.contains(u"t1"_qs));

    // The same id again replaces in place.
    state.apply(Frame{Frame::Message{"t1", message("u1", "user", "text", 1, {{"text", "edited"}})}});
    EXPECT_EQ(ids(state.transcript(u"t1"_qs)), QStringList({"u1", "o1", "a1"}));
    EXPECT_EQ(state.transcript(u"t1"_qs).first().text, u"edited"_qs);

    // A patch for an unknown id appends without moving the branch.
    state.apply(Frame{Frame::MessagePatch{"t1", message("p1", "bot", "text", 4, {{"text", "p"}})}});
    EXPECT_EQ(ids(state.transcript(u"t1"_qs)).last(), u"p1"_qs);
    EXPECT_EQ(state.bot(u"b1"_qs)->activeLeafId, u"u1"_qs);

    // Room messages move no branch.
    state.apply(Frame{Frame::Message{"tg", message("x1", "bot", "text", 5, {{"text", "hey"}})}});
    EXPECT_EQ(state.bot(u"b1"_qs)->activeLeafId, u"u1"_qs);
    EXPECT_EQ(ids(state.transcript(u"tg"_qs)), QStringList({"x1"}));

    // A thread frame without a leaf clears it: the whole stored thread becomes visible.
    live();
    state.apply(Frame{Frame::Thread{"t1", std::nullopt}});
    EXPECT_FALSE(state.bot(u"b1"_qs)->activeLeafId.has_value());
    EXPECT_EQ(state.visibleTranscript(u"t1"_qs).size(), 4);
    EXPECT_FALSE(state.streaming.contains(u"t1"_qs));

    // Deltas concatenate without separator; the end of a turn clears them.
    state.apply(Frame{Frame::Runtime{{"content.delta", "t1", "ab", "assistant_text"}}});
    state.apply(Frame{Frame::Runtime{{"content.delta", "t1", "cd", "assistant_text"}}});
    EXPECT_EQ(state.streaming.value(u"t1"_qs), u"abcd"_qs);
    for (const char *end : {"turn.completed", "turn.failed", "turn.aborted"}) {
        live();
        state.apply(Frame{Frame::Runtime{{end, "t1", std::nullopt, std::nullopt}}});
        EXPECT_FALSE(state.streaming.contains(u"t1"_qs)) << end;
        EXPECT_FALSE(state.reasoning.contains(u"t1"_qs)) << end;
    }
}

TEST(FrameReducer, TeammateAndRoomFramesKeepOrReplaceTheirTranscripts)
{
    CompanionState state;
    state.bots = {bot("b1", "t1", {{"activeLeafId", "m2"}, {"name", "Old"}})};
    state.rooms = {room("g1", "tg")};
    state.messages.insert("t1", {message("m1", "user", "text", 1), message("m2", "bot", "text", 2)});
    state.messages.insert("tg", {message("x1", "bot", "text", 1)});
    state.hasMore.insert("t1", true);
    state.streaming.insert("t1", "live");

    // Without messages: the transcript and the stored leaf stay, the rest is the frame's.
    state.apply(Frame{Frame::Bot{bot("b1", "t1", {{"name", "New"}})}});
    EXPECT_EQ(state.bot(u"b1"_qs)->name, u"New"_qs);
    EXPECT_EQ(state.bot(u"b1"_qs)->activeLeafId, u"m2"_qs);
    EXPECT_EQ(state.transcript(u"t1"_qs).size(), 2);
    EXPECT_TRUE(state.hasMore.value(u"t1"_qs));
    EXPECT_TRUE(state.streaming.contains(u"t1"_qs));

    // With messages (even none): they replace the transcript, hasMore follows, live text goes, under the
    // old and the new thread.
    state.streaming.insert("t5", "other");
    state.apply(Frame{Frame::Bot{bot("b1", "t5", {{"messages", json::array()}})}});
    EXPECT_TRUE(state.messages.contains(u"t5"_qs));
    EXPECT_TRUE(state.transcript(u"t5"_qs).isEmpty());
    EXPECT_FALSE(state.hasMore.value(u"t5"_qs, true));
    EXPECT_FALSE(state.streaming.contains(u"t1"_qs));
    EXPECT_FALSE(state.streaming.contains(u"t5"_qs));
    EXPECT_EQ(state.transcript(u"t1"_qs).size(), 2); // the former thread's entry remains
    EXPECT_FALSE(state.bot(u"b1"_qs)->activeLeafId.has_value());

    // A new teammate does not overwrite a thread the state already holds.
    state.apply(Frame{
        Frame::Bot{bot("b2", "tg", {{"messages", json::array({messageJson("y", "bot", "text", 1)})}})}});
    EXPECT_EQ(ids(state.transcript(u"tg"_qs)), QStringList({"x1"}));

    // A known room never takes the frame's messages.
    state.apply(Frame{Frame::Room{
        room("g1", "tg",
             {{"name", "Renamed"}, {"messages", json::array({messageJson("z", "bot", "text", 1)})}})}});
    EXPECT_EQ(state.rooms.first().name, u"Renamed"_qs);
    EXPECT_EQ(ids(state.transcript(u"tg"_qs)), QStringList({"x1"}));
    EXPECT_FALSE(state.rooms.first().messages.has_value());

    // Deleting a room leaves screen images alone; deleting a teammate removes its cards.
    state.screens.insert("b1", ScreenFrame{"AAAA", "image/png"});
    state.cardsV0.insert("t5", {card("running-task", "c1", "t5", "2024-08-07T10:00:00Z")});
    state.apply(Frame{Frame::RoomDeleted{"g1"}});
    EXPECT_TRUE(state.screens.contains(u"b1"_qs));
    state.apply(Frame{Frame::BotDeleted{"b1"}});
    EXPECT_FALSE(state.screens.contains(u"b1"_qs));
    EXPECT_FALSE(state.cardsV0.contains(u"t5"_qs));
    EXPECT_FALSE(state.messages.contains(u"t5"_qs));
}

TEST(FrameReducer, AConfirmedWelcomeAnswerIsNotUndoneByALateEcho)
{
    CompanionState state;
    state.bots = {bot("b1", "t1", {{"activeLeafId", "u1"}})};
    const Message answered = seedMessage(
        "card", "g", {{"answered", "Life admin"}, {"seedAnswer", receiptJson("u1", 1, "started")}});
    const Message answer =
        message("u1", "user", "text", 3000, {{"text", "Life admin"}, {"parentId", "card"}});
    state.messages.insert("t1", {answered, answer});
    state.streaming.insert("t1", "live");

    // The echo of the answer message itself: dropped.
    state.apply(Frame{Frame::Message{"t1", message("u1", "user", "text", 3000, {{"text", "changed"}})}});
    EXPECT_EQ(state.transcript(u"t1"_qs).last(), answer);

    // An older copy of the card: the stored receipt stays, branch and live text untouched.
    const Message stale = seedMessage(
        "card", "g", {{"answered", "Life admin"}, {"seedAnswer", receiptJson("u1", 0, "recorded")}});
    state.apply(Frame{Frame::Message{"t1", stale}});
    EXPECT_EQ(state.transcript(u"t1"_qs).first(), answered);
    EXPECT_EQ(state.bot(u"b1"_qs)->activeLeafId, u"u1"_qs);
    EXPECT_TRUE(state.streaming.contains(u"t1"_qs));

    // A newer attempt replaces it, still without moving the branch.
    const Message newer = seedMessage(
        "card", "g", {{"answered", "Life admin"}, {"seedAnswer", receiptJson("u1", 2, "starting")}});
    state.apply(Frame{Frame::MessagePatch{"t1", newer}});
    EXPECT_EQ(state.transcript(u"t1"_qs).first(), newer);
    EXPECT_EQ(state.bot(u"b1"_qs)->activeLeafId, u"u1"_qs);
}

// The reducer finds stored messages by id without walking the thread; whoever else changes a transcript
// (a history page, a reply merged in, a copy of the state) must never leave it looking in the wrong place.
TEST(FrameReducer, MessageFramesFindTheirMessageAfterTheTranscriptChangedElsewhere)
{
    CompanionState state;
    state.bots = {bot("b1", "t1")};
    const auto text = [](const char *id, const char *body) {
        return message(id, "bot", "text", 1, {{"text", body}});
    };
    const auto texts = [&] {
        QStringList result;
        for (const Message &m : state.transcript(u"t1"_qs))
            result.append(m.id + u'=' + m.text.value_or(QString()));
        return result;
    };
    state.apply(Frame{Frame::Message{"t1", text("m1", "a")}});
    state.apply(Frame{Frame::Message{"t1", text("m2", "b")}});

    // Moved and added to in place.
    state.messages["t1"].swapItemsAt(0, 1);
    state.messages["t1"].prepend(text("m0", "z"));
    state.apply(Frame{Frame::Message{"t1", text("m1", "a2")}});
    EXPECT_EQ(texts(), QStringList({"m0=z", "m2=b", "m1=a2"}));

    // A stored message's id changed in place, with the thread's length unchanged.
    state.messages["t1"][1].id = u"m9"_qs;
    state.apply(Frame{Frame::MessagePatch{"t1", text("m2", "b2")}});
    state.apply(Frame{Frame::MessagePatch{"t1", text("m9", "c")}});
    EXPECT_EQ(texts(), QStringList({"m0=z", "m9=c", "m1=a2", "m2=b2"}));

    // Replaced whole, as a history page does.
    state.messages.insert("t1", {text("m1", "p"), text("m1", "duplicate")});
    state.apply(Frame{Frame::Message{"t1", text("m1", "a3")}});
    EXPECT_EQ(texts(), QStringList({"m1=a3", "m1=duplicate"})); // the first match is the stored one

    // Copies of the state go their own ways.
    CompanionState copy = state;
    copy.apply(Frame{Frame::Message{"t1", text("m1", "copy")}});
    copy.apply(Frame{Frame::Message{"t1", text("m5", "new")}});
    state.apply(Frame{Frame::Message{"t1", text("m1", "original")}});
    EXPECT_EQ(texts(), QStringList({"m1=original", "m1=duplicate"}));
    EXPECT_EQ(ids(copy.transcript(u"t1"_qs)), QStringList({"m1", "m1", "m5"}));
    EXPECT_EQ(copy.transcript(u"t1"_qs).first().text, u"copy"_qs);

    // A deleted teammate's thread starts afresh when it comes back.
    state.apply(Frame{Frame::BotDeleted{"b1"}});
    state.apply(Frame{Frame::Message{"t1", text("m1", "again")}});
    EXPECT_EQ(texts(), QStringList({"m1=again"}));
}

// A welcome card's receipt that arrives or leaves outside the reducer decides about the echo as well.
TEST(FrameReducer, ALateEchoIsJudgedByTheReceiptsStoredNow)
{
    CompanionState state;
    state.bots = {bot("b1", "t1", {{"activeLeafId", "u1"}})};
    const Message answer =
        message("u1", "user", "text", 3000, {{"text", "Life admin"}, {"parentId", "card"}});
    const Message answered = seedMessage(
        "card", "g", {{"answered", "Life admin"}, {"seedAnswer", receiptJson("u1", 1, "started")}});
    state.apply(Frame{Frame::Message{"t1", answer}});

    // The receipt is stored by a reply merged in: the echo is dropped.
    state.messages["t1"].prepend(answered);
    state.apply(Frame{Frame::Message{"t1", message("u1", "user", "text", 3000, {{"text", "echo"}})}});
    EXPECT_EQ(state.transcript(u"t1"_qs).last(), answer);

    // The card is gone again: the message frame is applied like any other.
    state.messages["t1"].removeFirst();
    state.apply(Frame{Frame::Message{"t1", message("u1", "user", "text", 3000, {{"text", "echo"}})}});
    EXPECT_EQ(state.transcript(u"t1"_qs).last().text, u"echo"_qs);
}

} // namespace
