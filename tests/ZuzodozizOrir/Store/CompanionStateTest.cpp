// The companion state's queries and its loading from replies.
#include "StoreFixtures.h"

#include "ZuzodozizOrir/Store/CompanionState.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace ZuzodozizOrir;
using namespace StoreFixtures;
using nlohmann::json;

namespace {

// Comparing ids in order checks both which cards a list holds and how they are sorted.
QStringList cardIds(const QList<CardV0> &cards)
{
    QStringList result;
    for (const CardV0 &c : cards)
        result.append(c.cardId());
    return result;
}

// The branch is found by walking from the bot's active leaf along parentId up to the root, and is
// returned root first. Without a usable leaf the whole thread is visible.
TEST(CompanionState, VisibleTranscriptFollowsTheActiveBranch)
{
    CompanionState state;
    state.bots = {bot("b1", "t1")};
    state.rooms = {room("g1", "tg")};
    // "r" forks into "a" and "b", and "c" continues "b". The leaves "a" and "c" therefore give
    // different paths that share only the root.
    const QList<Message> thread = {
        message("r", "user", "text", 1),
        message("a", "bot", "text", 2, {{"parentId", "r"}}),
        message("b", "bot", "text", 3, {{"parentId", "r"}}),
        message("c", "user", "text", 4, {{"parentId", "b"}}),
    };
    state.messages.insert("t1", thread);
    // The same messages serve a bot and a room, so a difference between the two results can't come
    // from the data.
    state.messages.insert("tg", thread);

    // Sets the leaf on the bot that owns "t1" before each query, so every check below starts from
    // its own leaf.
    const auto visible = [&](std::optional<QString> leaf) {
        state.bots[0].activeLeafId = leaf;
        return ids(state.visibleTranscript("t1"));
    };
    EXPECT_EQ(visible(std::nullopt), QStringList({"r", "a", "b", "c"}));
    EXPECT_EQ(visible("zz"), QStringList({"r", "a", "b", "c"})); // unknown leaf: everything
    EXPECT_EQ(visible("c"), QStringList({"r", "b", "c"}));
    EXPECT_EQ(visible("a"), QStringList({"r", "a"}));
    EXPECT_EQ(ids(state.visibleTranscript("tg")), QStringList({"r", "a", "b", "c"})); // rooms: all
    EXPECT_TRUE(state.visibleTranscript("nowhere").isEmpty());

    // A missing parent starts the branch at the last stored message of the chain; a loop stops before the
    // first repeat.
    state.messages.insert("t1", {message("x", "bot", "text", 1, {{"parentId", "gone"}}),
                                 message("p", "bot", "text", 2, {{"parentId", "q"}}),
                                 message("q", "bot", "text", 3, {{"parentId", "p"}})});
    EXPECT_EQ(visible("x"), QStringList({"x"}));
    // "q" leads to "p" and "p" back to "q", which has been seen already; the walk ends there
    // instead of running forever.
    EXPECT_EQ(visible("q"), QStringList({"p", "q"}));

    // Two stored messages with one id: the later one is followed.
    state.messages.insert("t1", {message("r1", "user", "text", 1), message("r2", "user", "text", 1),
                                 message("l", "bot", "text", 2, {{"parentId", "r1"}}),
                                 message("l", "bot", "text", 3, {{"parentId", "r2"}})});
    // The leaf must be set before the query. The lambda, called at once, does both and lets the
    // result be const.
    const QList<Message> branch = [&] {
        state.bots[0].activeLeafId = "l";
        return state.visibleTranscript("t1");
    }();
    EXPECT_EQ(ids(branch), QStringList({"r2", "l"}));
    // Both copies have the id "l", so the ids alone can't tell which one was returned; the time 3
    // belongs to the later copy.
    EXPECT_EQ(branch.last().at, 3);
}

// An approval is pending when its card has a request id, is neither answered nor dismissed, and
// lies on the visible branch of its thread. The result gathers these from the threads of bots and
// rooms.
TEST(CompanionState, PendingApprovalsNewestFirstOnVisibleBranchesOnly)
{
    CompanionState state;
    // The leaf "p3" makes the branch p1, p2, p3, so "off", a second child of "p1", is hidden
    // although its time of 99 is the newest of all. The second bot has no leaf set, so its whole
    // thread is visible.
    state.bots = {bot("b1", "t1", {{"activeLeafId", "p3"}}), bot("b2", "t2")};
    state.rooms = {room("g1", "tg")};
    state.messages.insert("t1", {
                                    approval("p1", 10, "r1"),
                                    approval("off", 99, "r9", {{"parentId", "p1"}}), // off the branch
                                    approval("p2", 20, "r2", {{"parentId", "p1"}}),
                                    message("p3", "user", "text", 30, {{"parentId", "p2"}}),
                                });
    // Three cards that must not be listed: one answered, one dismissed, one without a request id.
    // They get the time 50, later than any expected entry, so one that slipped through would show
    // up first.
    json answered = {
        {"card",
         {{"title", "t"}, {"subtitle", ""}, {"options", {"a"}}, {"requestId", "x"}, {"answered", "a"}}}};
    json dismissed = {
        {"card",
         {{"title", "t"}, {"subtitle", ""}, {"options", {"a"}}, {"requestId", "x"}, {"dismissed", true}}}};
    json noRequest = {{"card", {{"title", "t"}, {"subtitle", ""}, {"options", {"a"}}}}};
    // "kept" states "dismissed" as false, so the value of the flag has to count and not its mere
    // presence.
    state.messages.insert("t2", {
                                    message("a", "bot", "options", 50, answered),
                                    message("d", "bot", "options", 50, dismissed),
                                    message("n", "bot", "options", 50, noRequest),
                                    approval("kept", 10, "r3",
                                             {{"card",
                                               {{"title", "t"},
                                                {"subtitle", ""},
                                                {"options", {"a"}},
                                                {"requestId", "r3"},
                                                {"dismissed", false}}}}),
                                });
    state.messages.insert("tg", {approval("room", 20, "r4")});

    QStringList order;
    for (const auto &pending : state.pendingApprovals())
        order.append(pending.threadId + "/" + pending.message.id);
    // Equal times keep teammates' threads before rooms', each in list order.
    EXPECT_EQ(order, QStringList({"t1/p2", "tg/room", "t1/p1", "t2/kept"}));
}

// Three separate subjects: the versions of a user's message, the count of unread conversations,
// and how a new sequence number changes the cursor.
TEST(CompanionState, VersionsUnreadAndCursor)
{
    CompanionState state;
    state.messages.insert("t1", {
                                    message("v2", "user", "text", 5, {{"parentId", "p"}}),
                                    message("m9", "user", "text", 3, {{"parentId", "p"}}),
                                    message("m10", "user", "text", 3, {{"parentId", "p"}}),
                                    message("o", "user", "options", 1, {{"parentId", "p"}}),
                                    message("b", "bot", "text", 1, {{"parentId", "p"}}),
                                    message("root1", "user", "text", 1),
                                    message("root2", "user", "text", 2),
                                });
    const Message v2 = state.messages["t1"][0];
    // Versions are the user's text messages with the same parent, by time and then by id. "m10"
    // and "m9" share the time 3, and ids are compared as text, so "m10" comes first.
    EXPECT_EQ(ids(state.versions(v2, "t1")), QStringList({"m10", "m9", "v2"}));
    // Messages without a parent count as versions of each other.
    EXPECT_EQ(ids(state.versions(state.messages["t1"][5], "t1")), QStringList({"root1", "root2"}));
    // An options card, and below it a bot's message, have no versions; the list does not even hold
    // the message itself.
    EXPECT_TRUE(state.versions(state.messages["t1"][3], "t1").isEmpty());
    EXPECT_TRUE(state.versions(state.messages["t1"][4], "t1").isEmpty());

    state.bots = {bot("b1", "t1", {{"unread", true}}), bot("b2", "t2", {{"unread", true}, {"hidden", true}}),
                  bot("b3", "t3")};
    state.rooms = {room("g1", "tg", {{"unread", true}})};
    // The visible bot and the room count. The hidden bot is left out although it is unread, and
    // the third bot has nothing unread.
    EXPECT_EQ(state.unreadCount(), 2);

    // The first non-empty part between colons is kept and the number is put after it, so ":41"
    // with 42 gives "41:42". With no such part, as in "" and "::", the cursor stays as it was. The
    // number is not checked for its range: -3 is written as it stands.
    const struct {
        std::optional<QString> cursor;
        std::optional<qint64> seq;
        std::optional<QString> expected;
    } rows[] = {
        {"e7:41", 42, "e7:42"},
        {"e7:41:x", 42, "e7:42"},
        {":41", 42, "41:42"},
        {"e7", 42, "e7:42"},
        {"", 42, ""},
        {"::", 42, "::"},
        {"e7:1", -3, "e7:-3"},
        {"e7:41", std::nullopt, "e7:41"},
        {std::nullopt, 42, std::nullopt},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.cursor.value_or("(none)").toStdString());
        CompanionState s;
        // Without this call the state has no cursor, and advance() must not make one up from the
        // number alone.
        if (row.cursor)
            s.resetCursor(*row.cursor);
        s.advance(row.seq);
        EXPECT_EQ(s.cursor, row.expected);
    }
}

// Fills the state first, so the checks can tell what hydrate() replaces (roster, transcripts,
// cards) from what it leaves alone: the cursor and the text being streamed.
TEST(CompanionState, HydrateReplacesRosterTranscriptsAndCards)
{
    CompanionState state;
    state.resetCursor("e1:1");
    state.streaming.insert("t1", "live");
    state.cardsV0.insert("t1", {card("running-task", "c1", "t1", "2024-08-07T10:00:00Z")});
    state.messages.insert("old", {message("x", "bot", "text", 1)});

    json b1 = botJson("b1", "t1");
    b1["messages"] = json::array({messageJson("m1", "bot", "text", 1)});
    b1["hasMore"] = true;
    json g1 = roomJson("g1", "tg");
    json b2 = botJson("b2", "tg"); // a later entry of the same thread overwrites
    b2["messages"] = json::array({messageJson("m2", "bot", "text", 1)});
    state.hydrate(Fleet::fromJson({{"bots", {b1, botJson("b3", "t3")}}, {"groups", {g1}}}));

    EXPECT_EQ(state.bots.size(), 2);
    EXPECT_EQ(ids(state.transcript("t1")), QStringList({"m1"}));
    EXPECT_TRUE(state.hasMore.value("t1"));
    EXPECT_TRUE(state.messages.contains("t3"));
    // The default given here is true, so false can only come from a stored entry; a missing entry
    // would fail the check.
    EXPECT_FALSE(state.hasMore.value("t3", true));
    EXPECT_FALSE(state.messages.contains("old"));
    EXPECT_TRUE(state.cardsV0.isEmpty());
    EXPECT_EQ(state.cursor, u"e1:1"_qs);
    EXPECT_EQ(state.streaming.value("t1"), u"live"_qs);

    state.hydrate(Fleet::fromJson({{"bots", {b2}}, {"groups", {g1}}}));
    EXPECT_TRUE(state.transcript("tg").isEmpty()); // the room came later
}

// prepend() and merge() both join a page to the stored messages by id and sort by time, then id.
// They differ when the page does not say whether there is more: prepend() takes that as false,
// merge() keeps the old value.
TEST(CompanionState, HistoryPagesPrependAndMerge)
{
    CompanionState state;
    state.messages.insert("t1", {message("c", "bot", "text", 30), message("d", "bot", "text", 40)});
    state.hasMore.insert("t1", true);

    // The page overlaps the stored thread in "c" and is itself out of order. Afterwards "c" must
    // appear once and "b" must stand before it.
    ThreadPage older{
        {message("a", "bot", "text", 10), message("c", "bot", "text", 30), message("b", "bot", "text", 20)},
        std::nullopt};
    state.prepend(older, "t1");
    EXPECT_EQ(ids(state.transcript("t1")), QStringList({"a", "b", "c", "d"}));
    EXPECT_FALSE(state.hasMore.value("t1", true)); // absent counts as false here

    state.hasMore.insert("t1", true);
    // Two messages share the time 25, so their ids decide, again as text: "m10" before "m9". The
    // copy of "a" brings a new text, which replaces the stored one.
    ThreadPage around{{message("m9", "bot", "text", 25), message("m10", "bot", "text", 25),
                       message("a", "bot", "text", 10, {{"text", "new"}})},
                      std::nullopt};
    state.merge(around, "t1");
    EXPECT_EQ(ids(state.transcript("t1")), QStringList({"a", "b", "m10", "m9", "c", "d"}));
    EXPECT_EQ(state.transcript("t1").first().text, u"new"_qs);
    EXPECT_TRUE(state.hasMore.value("t1")); // absent leaves it alone here
    // A stated value is taken over even when the page brings no messages.
    state.merge(ThreadPage{{}, false}, "t1");
    EXPECT_FALSE(state.hasMore.value("t1", true));

    // Ties are broken by code point, not by UTF-16 unit: U+FF01 comes before U+1F600.
    state.merge(ThreadPage{{message("\U0001F600", "bot", "text", 1), message("\uFF01", "bot", "text", 1)},
                           std::nullopt},
                "t3");
    // In UTF-16, U+1F600 begins with the unit D83D, which is lower than FF01. Comparing the
    // strings unit by unit would therefore reverse this order.
    EXPECT_EQ(ids(state.transcript("t3")),
              QStringList({QStringLiteral("\uFF01"), QStringLiteral("\U0001F600")}));

    // A stored welcome card keeps its newer receipt when a page brings an older copy.
    const Message answered = seedMessage(
        "card", "g", {{"answered", "Life admin"}, {"seedAnswer", receiptJson("u1", 2, "started")}});
    state.messages.insert("t2", {answered});
    state.merge(ThreadPage{{seedMessage("card", "g")}, std::nullopt}, "t2");
    // Other messages are replaced by the incoming copy, as "a" was above. Done here, that would
    // lose the person's answer together with its receipt.
    EXPECT_EQ(state.transcript("t2").first(), answered);
}

// Covers three things: which copy of a card upsert() keeps, how a page replaces the cards of a
// thread, and which cards across all threads wait for a person.
TEST(CompanionState, CardsUpsertSortAndWaitOnAPerson)
{
    CompanionState state;
    state.bots = {bot("b1", "t1", {{"hidden", true}})};
    state.rooms = {room("g1", "tg")};

    QList<CardV0> list;
    const CardV0 answered = card(
        "question", "q", "t1", "2024-08-07T10:00:00Z",
        {{"answered", {{"optionId", "o1"}, {"answeredAt", "2024-08-07T10:00:00Z"}, {"deviceKind", "web"}}}});
    // Every card put into this list has the id "q", so it never holds more than one; each check
    // shows which copy survived.
    CompanionState::upsert(answered, list);
    CompanionState::upsert(card("question", "q", "t1", "2024-08-07T11:00:00Z"), list);
    EXPECT_EQ(list, QList<CardV0>({answered})); // an unanswered copy of the same request never wins
    // With a different request id the stored answer no longer protects the old card, and the later
    // stamp wins.
    const CardV0 otherRequest = card("question", "q", "t1", "2024-08-07T11:00:00Z", {{"requestId", "q2"}});
    CompanionState::upsert(otherRequest, list);
    EXPECT_EQ(list, QList<CardV0>({otherRequest}));
    CompanionState::upsert(card("question", "q", "t1", "2024-08-07T10:59:59Z", {{"requestId", "q3"}}), list);
    EXPECT_EQ(list, QList<CardV0>({otherRequest})); // older: dropped
    // 13:00 at +02:00 is 11:00 UTC, exactly the stamp of the stored card.
    const CardV0 same = card("question", "q", "t1", "2024-08-07T13:00:00+02:00", {{"requestId", "q4"}});
    CompanionState::upsert(same, list);
    EXPECT_EQ(list, QList<CardV0>({same})); // the same instant replaces

    // "early" was created at 08:00 but has the later stamp, 12:00, and "late" has 09:00 for both.
    // Sorting by the stamp instead of the creation time would swap them. "foreign" names another
    // thread than the page does.
    CardsV0Page page{
        "t1",
        {card("question", "late", "t1", "2024-08-07T09:00:00Z", {{"createdAt", "2024-08-07T09:00:00Z"}}),
         card("approval-request", "early", "t1", "2024-08-07T12:00:00Z",
              {{"createdAt", "2024-08-07T08:00:00Z"}}),
         card("running-task", "bad", "t1", "2024-08-07T12:00:00Z"),
         card("question", "foreign", "t9", "2024-08-07T12:00:00Z")}};
    // An unreadable stamp sorts first; the reader refuses such cards, so make one by hand.
    std::get<RunningTaskCardV0>(page.cards[2].payload).createdAt = "yesterday";
    state.hydrateCardsV0(page);
    // The creation times decide, oldest first, and the card of the other thread has been dropped.
    EXPECT_EQ(cardIds(state.cardsV0ForThread("t1")), QStringList({"bad", "early", "late"}));

    state.cardsV0.insert("tg", {card("question", "room-q", "tg", "2024-08-07T10:30:00Z")});
    // This thread belongs to no bot or room of the state, so its card must stay out of the waiting
    // list although its stamp is the newest.
    state.cardsV0.insert("t9", {card("question", "orphan", "t9", "2024-08-07T23:00:00Z")});
    // Here the order goes by stamp, newest first: 12:00, 10:30, 09:00. The running task waits for
    // nobody and is left out. The bot is hidden, yet its cards are listed, unlike in the unread
    // count.
    EXPECT_EQ(cardIds(state.cardsV0AwaitingPerson()), QStringList({"early", "room-q", "late"}));

    // The page's only card belongs to another thread, so nothing remains for "t1". Its old cards
    // are still replaced, and the thread keeps an entry with an empty list.
    state.hydrateCardsV0(CardsV0Page{"t1", {card("question", "x", "t2", "2024-08-07T12:00:00Z")}});
    EXPECT_TRUE(state.cardsV0.contains("t1"));
    EXPECT_TRUE(state.cardsV0.value("t1").isEmpty());
}

} // namespace
