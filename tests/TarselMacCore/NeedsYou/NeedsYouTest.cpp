// Who waits on the user, and why: approvals, blocked teammates, failures and unread answers.
#include "TarselMacCore/NeedsYou/NeedsYou.h"

#include "../Deliverables/DeliverableFixtures.h"

#include <gtest/gtest.h>

using namespace TarselMacCore;
using namespace DeliverableFixtures;
using Reason = NeedsYouItem::Reason;
using ZuzodozizOrir::Message;

namespace {

// One teammate with a transcript, built per case.
struct Case {
    const char *name;
    // The teammate always has the id "b", because the loop below uses that id for the waiting set
    // and "t-b" for the transcript.
    nlohmann::json bot;
    QList<Message> messages;
    // Whether the teammate's id is in the set of those waiting for approval. This set decides, not
    // the presence of a card message.
    bool waiting;
    // Empty means that no item is expected; detail and messageId are then not compared.
    std::optional<Reason> reason;
    // Null marks the one row whose expected text is put together in the loop, because it is cut to
    // length.
    const char *detail;
    std::optional<QString> messageId;
};

// Without a title the whole "card" object is left out, though the message keeps the kind
// "options". Such a card supplies the message id but not the text.
Message card(const char *id, double at, const char *title)
{
    nlohmann::json extra = nlohmann::json::object();
    if (title)
        extra["card"] = {{"title", title}, {"subtitle", ""}, {"options", nlohmann::json::array()}};
    return message(id, nullptr, at, "bot", "options", extra);
}

// A null `ok` leaves the field out, which differs from false: a tool that has not reported a
// result is not a failure.
Message tool(const char *id, double at, nlohmann::json ok)
{
    nlohmann::json activity = {{"name", "Run tests"}};
    if (!ok.is_null())
        activity["ok"] = ok;
    return message(id, nullptr, at, "bot", "activity", {{"tool", activity}});
}

// The rows fix which reason wins. Hidden silences even an approval; an approval counts while the
// teammate is busy or the user spoke last, and both of these silence the other reasons. A failure
// text must not be followed by activity, or an unread one drops to review, while a blocked text
// still counts under newer activity.
TEST(NeedsYou, EachTeammateGivesAtMostOneReason)
{
    // Makes the text longer than an item shows. Joined into one line, it would have 18 + 150 = 168
    // characters.
    const std::string long150(150, 'x');
    const Case cases[] = {
        {"hidden with approval",
         botJson("b", "B", {{"hidden", true}}),
         {card("c", 5, "Run rm?")},
         true,
         std::nullopt,
         "",
         std::nullopt},
        {"approval while busy, user last",
         botJson("b", "B", {{"busy", true}}),
         {card("c", 5, "Run rm?"), message("u", "hi", 9, "user")},
         true,
         Reason::approval,
         "Run rm?",
         "c"},
        {"approval without a card message",
         botJson("b", "B"),
         {},
         true,
         Reason::approval,
         "Waiting for your approval",
         std::nullopt},
        {"approval card without a title",
         botJson("b", "B"),
         {card("c", 5, nullptr)},
         true,
         Reason::approval,
         "Waiting for your approval",
         "c"},
        {"reported failure",
         botJson("b", "B"),
         {message("m", "ERROR: disk full", 5)},
         false,
         Reason::failed,
         "ERROR: disk full",
         "m"},
        {"failure followed by activity is not reported",
         botJson("b", "B", {{"unread", true}}),
         {message("m", "error: disk full", 5), tool("a", 6, true)},
         false,
         Reason::review,
         "error: disk full",
         "m"},
        {"a space before error:",
         botJson("b", "B"),
         {message("m", " error: x", 5)},
         false,
         std::nullopt,
         "",
         std::nullopt},
        {"warning sign",
         botJson("b", "B"),
         {message("m", "\u26a0\ufe0f quota", 5)},
         false,
         Reason::failed,
         "\u26a0\ufe0f quota",
         "m"},
        {"plain apostrophe",
         botJson("b", "B"),
         {message("m", "I'm blocked here", 5)},
         false,
         Reason::blocked,
         "I'm blocked here",
         "m"},
        {"typographic apostrophe alone",
         botJson("b", "B"),
         {message("m", "I\u2019m blocked here", 5)},
         false,
         std::nullopt,
         "",
         std::nullopt},
        {"typographic apostrophe and blocked on",
         botJson("b", "B"),
         {message("m", "I\u2019m blocked on access", 5)},
         false,
         Reason::blocked,
         "I\u2019m blocked on access",
         "m"},
        {"blocked text under newer activity",
         botJson("b", "B"),
         {message("m", "Please confirm the plan", 5), tool("a", 6, true)},
         false,
         Reason::blocked,
         "Please confirm the plan",
         "m"},
        {"failed tool",
         botJson("b", "B"),
         {message("m", "ok", 4), tool("a", 6, false)},
         false,
         Reason::failed,
         "Run tests failed",
         "a"},
        {"tool without ok",
         botJson("b", "B"),
         {tool("a", 6, nullptr)},
         false,
         std::nullopt,
         "",
         std::nullopt},
        {"user spoke last",
         botJson("b", "B", {{"unread", true}}),
         {message("m", "error: x", 5), message("u", "retry", 6, "user")},
         false,
         std::nullopt,
         "",
         std::nullopt},
        {"busy",
         botJson("b", "B", {{"busy", true}}),
         {message("m", "error: x", 5)},
         false,
         std::nullopt,
         "",
         std::nullopt},
        {"unread answer, lines and length",
         botJson("b", "B", {{"unread", true}}),
         {message("m", ("\t Line one\nline two " + long150).c_str(), 5)},
         false,
         Reason::review,
         nullptr,
         "m"},
        {"read answer",
         botJson("b", "B"),
         {message("m", "All done", 5)},
         false,
         std::nullopt,
         "",
         std::nullopt},
    };
    for (const Case &c : cases) {
        const auto fleet = DeliverableFixtures::fleet({c.bot});
        const QSet<QString> waiting = c.waiting ? QSet<QString>{"b"} : QSet<QString>{};
        // Transcripts are looked up by thread, here "t-" followed by the teammate's id.
        const QList<NeedsYouItem> items = NeedsYou::build(fleet, {{"t-b", c.messages}}, waiting);
        if (!c.reason) {
            EXPECT_TRUE(items.isEmpty()) << c.name;
            continue;
        }
        // Has to stop the test on failure, because items[0] is read next.
        ASSERT_EQ(items.size(), 1) << c.name;
        EXPECT_EQ(items[0].reason, *c.reason) << c.name;
        EXPECT_EQ(items[0].messageId, c.messageId) << c.name;
        // In the null row, tab and line break have become single spaces: "Line one line two " has
        // 18 characters and 122 of the 150 x follow, so the detail ends at 140.
        if (c.detail)
            EXPECT_EQ(items[0].detail, QString::fromUtf8(c.detail)) << c.name;
        else
            EXPECT_EQ(items[0].detail, QStringLiteral("Line one line two ") + QString(122, u'x')) << c.name;
    }
}

TEST(NeedsYou, OrderedByReasonThenNewestFirst)
{
    // Listed in exactly the reverse of the expected order, so a build that kept the fleet's order
    // would fail.
    const auto fleet = DeliverableFixtures::fleet({
        botJson("r1", "Old review", {{"unread", true}, {"createdAt", 1}}),
        botJson("r2", "New review", {{"unread", true}}),
        botJson("f", "Failing"),
        botJson("k", "Blocked"),
        botJson("w", "Waiting", {{"createdAt", 2}}),
    });
    // The times work against the reasons: the blocked message at 5 is older than the failure at
    // 30, yet comes first. Time decides only between the two reviews, where 20 comes before 10.
    // The waiting teammate has no transcript at all.
    const TranscriptMap transcripts{{"t-r1", {message("a", "done", 10)}},
                                    {"t-r2", {message("b", "done", 20)}},
                                    {"t-f", {message("c", "Failed: build", 30)}},
                                    {"t-k", {message("d", "blocked by CI", 5)}}};
    const QList<NeedsYouItem> items = NeedsYou::build(fleet, transcripts, {"w"});
    QStringList ids;
    for (const NeedsYouItem &i : items)
        ids.append(i.id());
    // An item's id joins the reason's title and the teammate's id, so it changes when the reason
    // does.
    EXPECT_EQ(ids, (QStringList{"Approval:w", "Blocked:k", "Failed:f", "Ready for review:r2",
                                "Ready for review:r1"}));
    EXPECT_EQ(items[0].at, 2); // no card: the teammate's creation time
}

} // namespace

// A reply is Markdown: its line under "Needs you" shows the words, not the markers.
TEST(NeedsYou, aReplyReadsAsItsWords)
{
    // Has to be unread: a finished answer that has been read gives no item, and there would be no
    // text to check.
    const auto fleet = DeliverableFixtures::fleet({botJson("b", "B", {{"unread", true}})});
    // One message holds bold, italic, a list and a fenced code block, with blank lines between
    // them.
    const QList<NeedsYouItem> items = NeedsYou::build(
        fleet,
        {{"t-b",
          {message("m", "**Answer questions** first, then *review*:\n\n- one\n\n```python\nprint(1)\n```",
                   5)}}},
        {});
    ASSERT_EQ(items.size(), 1);
    // Checks only the beginning, which leaves open how the list and the code appear in the line.
    // The checks below still rule out bold and fence markers anywhere in it.
    EXPECT_TRUE(items[0].detail.startsWith(u"Answer questions first, then review"_qs))
        << items[0].detail.toStdString();
    EXPECT_FALSE(items[0].detail.contains(u"**"_qs)) << items[0].detail.toStdString();
    EXPECT_FALSE(items[0].detail.contains(u"```"_qs)) << items[0].detail.toStdString();
}
