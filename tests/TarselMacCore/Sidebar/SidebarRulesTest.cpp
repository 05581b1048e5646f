// The sidebar's order, undo wording and each teammate row's subtitle and help.
#include "TarselMacCore/Sidebar/FleetRowSubtitle.h"
#include "TarselMacCore/Sidebar/SidebarHarness.h"
#include "TarselMacCore/Sidebar/SidebarOrder.h"

#include <QTimeZone>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace TarselMacCore;
using nlohmann::json;
using ZuzodozizOrir::Bot;
using ZuzodozizOrir::Message;

namespace {

// Fields given in extra win over the default model, and a modelSelection in extra replaces the
// whole object, instanceId included.
Bot bot(const char *id, const char *name, json extra = json::object())
{
    json fields = {{"modelSelection", {{"instanceId", "i"}, {"model", "gpt-5"}}}};
    fields.update(extra);
    return Bot::fromJson(SidebarHarness::botJson(id, name, std::move(fields)));
}

// A case names only what matters to it: without other fields the message is a bot's text message
// at time 0 with no text.
Message message(json value)
{
    json base = {{"id", "m"}, {"role", "bot"}, {"kind", "text"}, {"at", 0}};
    base.update(value);
    return Message::fromJson(base);
}

QStringList ids(const QList<Bot> &bots)
{
    QStringList result;
    for (const Bot &b : bots)
        result.append(b.id);
    return result;
}

} // namespace

TEST(SidebarOrder, WaitingThenPinnedThenNamesWithNumbersByValue)
{
    // The list is deliberately out of order. Yara and Xeno wait, Zed and Xeno are pinned, Alpha
    // and Able are hidden, and "ada" and "Ada" differ only in case.
    const QList<Bot> fleet = {
        bot("b10", "Bot 10"),
        bot("b2", "Bot 2"),
        bot("pin", "Zed", {{"pinned", true}}),
        bot("wait", "Yara"),
        bot("waitpin", "Xeno", {{"pinned", true}}),
        bot("hid", "Alpha", {{"hidden", true}, {"pinned", true}}),
        bot("hidwait", "Able", {{"hidden", true}}),
        bot("lower", "ada"),
        bot("upper", "Ada"),
    };
    // Holds a hidden teammate and an id that is not in the fleet: waiting must neither bring back
    // the one nor invent a row for the other.
    const QSet<QString> waiting = {"wait", "waitpin", "hidwait", "nobody"};
    // The waiting Yara comes before the pinned Zed, and both stand before "ada" in spite of their
    // names. Bot 2 precedes Bot 10 because the digits compare as numbers; as plain text "1" would
    // sort before "2".
    EXPECT_EQ(ids(SidebarOrder::visible(fleet, waiting)),
              (QStringList{"waitpin", "wait", "pin", "lower", "upper", "b2", "b10"}));
    // Hidden ones sort by name alone, pinning and waiting aside.
    EXPECT_EQ(ids(SidebarOrder::hidden(fleet)), (QStringList{"hidwait", "hid"}));
    EXPECT_TRUE(SidebarOrder::visible({}, waiting).isEmpty());
    EXPECT_TRUE(SidebarOrder::hidden({}).isEmpty());
    // Names equal but for case keep the fleet's order, whichever comes first.
    EXPECT_EQ(ids(SidebarOrder::visible({bot("upper", "Ada"), bot("lower", "ada")}, {})),
              (QStringList{"upper", "lower"}));
}

TEST(SidebarOrder, UndoLabels)
{
    // A placement that is neither pinned nor hidden. In the cases, nullopt means the action leaves
    // that flag alone.
    const SidebarPlacement before{"b", false, false};
    // Hiding names the action even when the same step also pins. A flag set to the value it
    // already had is no change, so false with false gives only "updated".
    const struct {
        std::optional<bool> pinned;
        std::optional<bool> hidden;
        const char *label;
    } cases[] = {
        {std::nullopt, true, "Ada hidden"}, {true, true, "Ada hidden"},
        {true, std::nullopt, "Ada pinned"}, {true, false, "Ada pinned"},
        {false, false, "Ada updated"},      {std::nullopt, std::nullopt, "Ada updated"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SidebarOrder::undoLabel("Ada", before, c.pinned, c.hidden), c.label);
    // Starts both pinned and hidden. Clearing both is told as "shown", since the change of
    // visibility outranks the pin; only when visibility is left alone does the label speak of
    // unpinning.
    const SidebarPlacement shownPinned{"b", true, true};
    EXPECT_EQ(SidebarOrder::undoLabel("Ada", shownPinned, false, false), "Ada shown");
    EXPECT_EQ(SidebarOrder::undoLabel("Ada", shownPinned, false, std::nullopt), "Ada unpinned");
}

TEST(FleetRowSubtitle, RelativeTimeSteps)
{
    const QDateTime now(QDate(2026, 3, 20), QTime(12, 0), Qt::UTC);
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    // Pairs sit on both sides of each step, and units round down: 3,599 s is 59m, 86,399 s is 23h
    // and 604,799 s is 6d. From seven days on the date is shown, so 604,800 s before March 20 is
    // Mar 13 and 1,296,000 s, or 15 days, is Mar 5.
    const struct {
        qint64 secondsAgo;
        const char *text;
    } cases[] = {
        {-30, "now"},   {0, "now"},      {59, "now"},         {60, "1m"},
        {61, "1m"},     {3'599, "59m"},  {3'600, "1h"},       {86'399, "23h"},
        {86'400, "1d"}, {604'799, "6d"}, {604'800, "Mar 13"}, {1'296'000, "Mar 5"},
    };
    // The offset is subtracted, so the case of -30 lies half a minute in the future and still
    // reads "now".
    for (const auto &c : cases)
        EXPECT_EQ(FleetRowSubtitle::relativeTime(now.addSecs(-c.secondsAgo), now, english), c.text)
            << c.secondsAgo;
}

TEST(FleetRowSubtitle, SnippetsAndTheLineChosen)
{
    // The snippet is the first line that is not blank, where U+2028 and CRLF also end a line and a
    // no-break space counts as blank. "You:" goes before the user's text but not before an
    // activity. An options card says it is waiting only while it is neither answered nor
    // dismissed. For a tool, the spoken words win over the text, and the tool's name serves when
    // both are missing. No usable words give nullopt, not an empty string.
    const struct {
        json message;
        std::optional<QString> snippet;
    } cases[] = {
        {{{"role", "user"}, {"text", "\n \t\nHello there\nsecond"}}, QString("You: Hello there")},
        {{{"text", "  Reply\u2028more"}}, QString("Reply")},
        {{{"role", "user"}, {"kind", "activity"}, {"text", "ran ls"}}, QString("ran ls")},
        {{{"text", " \t\r\n\u00A0"}}, std::nullopt},
        {{{"kind", "screen"}}, QString("Shared a screenshot")},
        {{{"kind", "unknown"}, {"text", "odd\r\nthing"}}, QString("odd")},
        {{{"kind", "text"}}, std::nullopt},
        {{{"kind", "options"}}, std::nullopt},
        {{{"kind", "options"},
          {"card", {{"title", "Run ls?"}, {"subtitle", ""}, {"options", json::array()}}}},
         QString("Waiting for you: Run ls?")},
        {{{"kind", "options"},
          {"card",
           {{"title", "Run ls?"}, {"subtitle", ""}, {"options", json::array()}, {"answered", "Allow"}}}},
         QString("Run ls?")},
        {{{"kind", "options"},
          {"card",
           {{"title", "Run ls?"}, {"subtitle", ""}, {"options", json::array()}, {"dismissed", true}}}},
         QString("Run ls?")},
        {{{"kind", "activity"},
          {"text", "text"},
          {"tool", {{"name", "Shell"}, {"ok", true}, {"spoken", "Listing files"}}}},
         QString("Listing files")},
        {{{"kind", "activity"}, {"tool", {{"name", "Shell"}, {"ok", true}}}}, QString("Shell")},
        {{{"kind", "activity"}}, std::nullopt},
        // A teammate's Markdown reads as its row shows it; the user's own text stays as typed.
        {{{"text", "## Summary\n**Done.** The `build` passed."}}, QString("Summary")},
        {{{"text", "**Done.** See [the log](https://example.test/log)."}}, QString("Done. See the log.")},
        {{{"text", "```sh\nls -la\n```"}}, QString("ls -la")},
        {{{"role", "user"}, {"text", "**bold** `code`"}}, QString("You: **bold** `code`")},
        // A stopped reply reads as its text; one stopped before any text says so.
        {{{"text", "Thinking it over\n\n[stopped]"}}, QString("Thinking it over")},
        {{{"text", "[stopped]"}}, QString("Stopped")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FleetRowSubtitle::snippet(message(c.message)), c.snippet) << c.message.dump();
}

TEST(FleetRowSubtitle, SubtitleHelpAndDetail)
{
    const QDateTime now = QDateTime::fromSecsSinceEpoch(10'000, Qt::UTC);
    // Message times are in milliseconds while now is built from seconds: 10,000 - 300 gives 9,700
    // s, so the message is 300 s old and shows as 5m.
    const Message said = message({{"text", "Done."}, {"at", (10'000 - 300) * 1000.0}});
    const QLocale english(QLocale::English, QLocale::UnitedStates);

    // Being busy wins over both the last message and the title.
    const Bot busy = bot("b", "Ada", {{"busy", true}, {"title", "Researcher"}});
    EXPECT_EQ(FleetRowSubtitle::text(busy, said, now, english), "Working\u2026");
    const Bot researcher = bot("b", "Ada", {{"title", " Researcher\n"}, {"description", "Finds things"}});
    EXPECT_EQ(FleetRowSubtitle::text(researcher, said, now, english), "Done. \u00B7 5m");
    // A blank message yields no snippet, so the line falls back to the trimmed title, and without
    // a time.
    EXPECT_EQ(FleetRowSubtitle::text(researcher, message({{"text", "  "}}), now, english), "Researcher");
    // With neither message nor role left, the row still gets a line of its own.
    EXPECT_EQ(FleetRowSubtitle::text(bot("b", "Ada"), std::nullopt, now, english), "No activity yet");

    // A title that only repeats the name falls back to the description, then to the model.
    const Bot echoing = bot("b", "Ada", {{"title", "ADA"}, {"description", " Writes docs "}});
    // The title is compared with the name regardless of case, so "ADA" counts as repeating "Ada".
    EXPECT_EQ(FleetRowSubtitle::role(echoing), QString("Writes docs"));
    EXPECT_EQ(sidebarDetail(echoing), "Writes docs");
    const Bot bare =
        bot("b", "Ada", {{"title", "ada"}, {"modelSelection", {{"instanceId", "i"}, {"model", " m1 "}}}});
    // The role itself stops at nullopt; falling back to the model is left to sidebarDetail.
    EXPECT_EQ(FleetRowSubtitle::role(bare), std::nullopt);
    EXPECT_EQ(sidebarDetail(bare), " m1 "); // the model as stored

    // The role line comes from the trimmed title, which is preferred to the description.
    EXPECT_EQ(FleetRowSubtitle::help(researcher), "Researcher\nModel: gpt-5");
    // Without a role there is no empty first line, and here the model is trimmed, unlike in the
    // detail above.
    EXPECT_EQ(FleetRowSubtitle::help(bare), "Model: m1");
    // A model of blanks counts as none, so the "Model:" label is dropped with it.
    EXPECT_EQ(
        FleetRowSubtitle::help(bot("b", "Ada", {{"modelSelection", {{"instanceId", "i"}, {"model", " "}}}})),
        "");
}
