// The Today page's summary: the greeting by the hour in the calendar's zone, the date line, the rows with
// their statuses and previews, their order and the subset that waits on the user.
#include "TarselMacCore/Today/TodaySummary.h"

#include "../Deliverables/DeliverableFixtures.h"

#include <gtest/gtest.h>

using namespace TarselMacCore;
using namespace DeliverableFixtures;
using Status = TodayRow::Status;
using ZuzodozizOrir::Message;

namespace {

const QTimeZone newYork("America/New_York");
// A fixed locale keeps the date line in English, month before day, on whatever machine the test
// runs.
const QLocale english(QLocale::English, QLocale::UnitedStates);

// The day stays 4 March 2025, before summer time begins, so New York is five hours behind UTC in
// these tests.
QDateTime inNewYork(int hour, int minute)
{
    return QDateTime(QDate(2025, 3, 4), QTime(hour, minute), newYork);
}

// Gives New York both as the calendar's zone and, last, as the user's. A test in which the two
// differ has to call build() itself.
TodaySummary summaryOf(const ZuzodozizOrir::Fleet &fleet, const TranscriptMap &transcripts = {},
                       const QSet<QString> &waiting = {}, std::optional<QString> name = std::nullopt,
                       QDateTime now = inNewYork(9, 0))
{
    return TodaySummary::build(fleet, transcripts, waiting, name, now, newYork, english, newYork);
}

// Reduces the rows to their ids, so that order and membership are checked in one comparison.
QStringList botIds(const QList<TodayRow> &rows)
{
    QStringList ids;
    for (const TodayRow &row : rows)
        ids.append(row.botId);
    return ids;
}

} // namespace

TEST(TodaySummaryTest, GreetsByTheHourInTheCalendarsZoneWithTheFirstWordOfTheName)
{
    // No bots are needed: the greeting does not depend on the rows.
    const ZuzodozizOrir::Fleet empty = fleet(nlohmann::json::array());
    // The minutes on both sides of each change: afternoon runs from 12:00 to 17:59, evening starts
    // at 18:00, and midnight is morning again.
    const struct {
        int hour, minute;
        const char *greeting;
    } hours[] = {{11, 59, "Good morning"},
                 {12, 0, "Good afternoon"},
                 {17, 59, "Good afternoon"},
                 {18, 0, "Good evening"},
                 {0, 0, "Good morning"}};
    for (const auto &hour : hours) {
        // The same instant read in UTC would be five hours later: the calendar's zone decides.
        const QDateTime now = inNewYork(hour.hour, hour.minute).toUTC();
        // For example 11:59 is handed over as 16:59 UTC, which would give "Good afternoon" if the
        // hour were read as it stands.
        EXPECT_EQ(summaryOf(empty, {}, {}, std::nullopt, now).greeting, QString::fromUtf8(hour.greeting))
            << hour.hour << ":" << hour.minute;
    }
    // Spaces and tabs around the name are dropped and the first of them inside it ends the word. A
    // name that is blank, empty or absent leaves out the comma as well.
    const struct {
        std::optional<QString> name;
        const char *greeting;
    } names[] = {{QStringLiteral(" Ana Lima "), "Good evening, Ana"},
                 {QStringLiteral("\tAna  Lima"), "Good evening, Ana"},
                 {QStringLiteral("  \t "), "Good evening"},
                 {QString(), "Good evening"},
                 {std::nullopt, "Good evening"}};
    for (const auto &name : names)
        EXPECT_EQ(summaryOf(empty, {}, {}, name.name, inNewYork(19, 0)).greeting,
                  QString::fromUtf8(name.greeting))
            << name.name.value_or(QStringLiteral("<none>")).toStdString();
}

TEST(TodaySummaryTest, TheDateLineIsTheUsersDayInWordsWhateverTheCalendarsZone)
{
    // 23:30 in New York is already 5 March in Tokyo, the user's zone here.
    const QDateTime now = inNewYork(23, 30);
    // The calendar's zone comes before the locale and the user's zone after it; swapping the two
    // would still compile.
    const TodaySummary summary = TodaySummary::build(fleet(nlohmann::json::array()), {}, {}, std::nullopt,
                                                     now, newYork, english, QTimeZone("Asia/Tokyo"));
    EXPECT_EQ(summary.dateLine, QStringLiteral("Wednesday, March 5"));
    // In Tokyo the same instant is 13:30, which would be "Good afternoon": the greeting keeps to
    // the calendar's zone while the date line follows the user's.
    EXPECT_EQ(summary.greeting, QStringLiteral("Good evening"));
}

// Waiting comes before working, working before a new reply, and ready is what remains. Each bot in
// turn lacks the reason that decided the one before it.
TEST(TodaySummaryTest, StatusesFollowTheirOrderOfPrecedenceAndOnlyWaitingAndNewReplyNeedTheUser)
{
    // The falling createdAt values fix the order of the rows, so the statuses can be compared by
    // index.
    const ZuzodozizOrir::Fleet team =
        fleet({botJson("all", "All", {{"busy", true}, {"unread", true}, {"createdAt", 60}}),
               botJson("busyUnread", "BusyUnread", {{"busy", true}, {"unread", true}, {"createdAt", 50}}),
               botJson("unread", "Unread", {{"unread", true}, {"createdAt", 40}}),
               botJson("ready", "Ready", {{"busy", false}, {"createdAt", 30}}),
               botJson("hidden", "Hidden", {{"hidden", true}, {"unread", true}, {"createdAt", 20}}),
               botJson("shown", "Shown", {{"hidden", false}, {"createdAt", 10}})});
    // "hidden" is both waiting and unread and still gets no row: hiding is stronger than any
    // status.
    const TodaySummary summary = summaryOf(team, {}, {QStringLiteral("all"), QStringLiteral("hidden")});
    ASSERT_EQ(botIds(summary.rows), (QStringList{"all", "busyUnread", "unread", "ready", "shown"}));
    const QStringList texts{"Waiting on you", "Working…", "New reply", "Ready", "Ready"};
    for (int i = 0; i < summary.rows.size(); ++i)
        EXPECT_EQ(TodayRowStatus::toString(summary.rows[i].status), texts[i]) << i;
    // "busyUnread" is left out although it is unread, because its status is working.
    EXPECT_EQ(botIds(summary.needsYou()), (QStringList{"all", "unread"}));
    EXPECT_TRUE(summaryOf(fleet({botJson("a", "A")})).needsYou().isEmpty());

    // The texts read back, and nothing else makes a status.
    for (Status status : {Status::waiting, Status::working, Status::newReply, Status::ready})
        EXPECT_EQ(TodayRowStatus::fromString(TodayRowStatus::toString(status)), status);
    // Three full stops are not the single ellipsis character of the real text.
    EXPECT_EQ(TodayRowStatus::fromString(QStringLiteral("Working...")), std::nullopt);
    // Case counts: the status reads "Ready".
    EXPECT_EQ(TodayRowStatus::fromString(QStringLiteral("ready")), std::nullopt);
}

// The transcripts' times also decide the order of the rows, so each bot has a time of its own:
// 200, 100, 50 and 10.
TEST(TodaySummaryTest, PreviewIsTheLatestTextOnOneLineCutTo140Characters)
{
    // Three lines of 99 and two line breaks make 299 characters, well over the limit.
    const QString line = QString(99, u'a');
    const QString threeLines = line + u'\n' + line + u'\n' + line; // 299 characters
    const ZuzodozizOrir::Fleet team = fleet({botJson("long", "Long"), botJson("card", "Card"),
                                             botJson("spaces", "Spaces"), botJson("emoji", "Emoji")});
    // Three emoji held together by two joiners: five code points and eight UTF-16 units, but one
    // character to the reader.
    const QString family = QString::fromUtf8("\U0001F468\u200D\U0001F469\u200D\U0001F467"); // one character
    // Transcripts are keyed by "t-" and the bot's id, not by the bot's id itself. The card's later
    // messages have no text, an empty text, or are an activity, so the preview has to go back to
    // m1.
    const TranscriptMap transcripts{
        {QStringLiteral("t-long"), {message("m1", threeLines.toUtf8().constData(), 100)}},
        {QStringLiteral("t-card"),
         {message("m1", "Shall I deploy?", 200), message("m2", nullptr, 300, "bot", "options"),
          message("m3", "", 400),
          message("m4", "ran tests", 500, "bot", "activity", {{"tool", {{"name", "t"}}}})}},
        {QStringLiteral("t-spaces"), {message("m1", " \t two\nlines \t", 50)}},
        {QStringLiteral("t-emoji"),
         {message("m1", (QString(139, u'x') + family + u'y').toUtf8().constData(), 10)}},
    };
    const TodaySummary summary = summaryOf(team, transcripts);
    ASSERT_EQ(botIds(summary.rows), (QStringList{"card", "long", "spaces", "emoji"}));
    const TodayRow &card = summary.rows[0];
    EXPECT_EQ(card.preview, QStringLiteral("Shall I deploy?"));
    // The time is that of the message previewed, not the 500 of the activity after it.
    EXPECT_EQ(card.lastAt, 200);
    const TodayRow &longRow = summary.rows[1];
    // 99 characters, one space for the line break and 40 more make 140; the cut comes after the
    // line breaks are joined.
    EXPECT_EQ(longRow.preview, line + u' ' + QString(40, u'a'));
    EXPECT_FALSE(longRow.preview.contains(u'\n'));
    // A run of spaces, tabs and line breaks becomes one space, and those at the ends go.
    EXPECT_EQ(summary.rows[2].preview, QStringLiteral("two lines"));
    // A character of several code points is kept whole.
    EXPECT_EQ(summary.rows[3].preview, QString(139, u'x') + family);

    // A teammate's reply is previewed by its words, never its Markdown marks; the user's text as typed.
    const TranscriptMap replies{
        {QStringLiteral("t-long"),
         {message("m1", "**Deployed** to `prod`:\n\n- api\n- web\n\n```sh\nmake deploy\n```", 100)}},
        {QStringLiteral("t-card"), {message("m1", "Make it **bold**", 100, "user")}},
    };
    // Both messages have the time 100, so the rows keep the order of the fleet.
    const TodaySummary replied =
        summaryOf(fleet({botJson("long", "Long"), botJson("card", "Card")}), replies);
    ASSERT_EQ(replied.rows.size(), 2);
    // The fence goes together with its "sh", while the code inside stays. List dashes become
    // bullets, and the blocks are joined by single spaces.
    EXPECT_EQ(replied.rows[0].preview, QStringLiteral("Deployed to prod: \u2022 api \u2022 web make deploy"));
    EXPECT_EQ(replied.rows[1].preview, QStringLiteral("Make it **bold**"));
}

// An absent transcript and an empty one mean different things: the first lets the roster's own
// messages speak, the second says that there are none.
TEST(TodaySummaryTest, AMissingTranscriptFallsBackToTheRosterAndAnEmptyOneDoesNot)
{
    nlohmann::json withMessages = botJson("roster", "Roster", {{"createdAt", 5}});
    withMessages["messages"] = nlohmann::json::array({message("r1", "From the roster", 700).toJson()});
    nlohmann::json emptied = botJson("emptied", "Emptied", {{"createdAt", 600}});
    emptied["messages"] = nlohmann::json::array({message("e1", "Only in the roster", 900).toJson()});
    const ZuzodozizOrir::Fleet team =
        fleet({botJson("none", "None", {{"createdAt", 650}}), withMessages, emptied});
    // Only "emptied" has an entry, and that entry holds no messages.
    const TodaySummary summary = summaryOf(team, {{QStringLiteral("t-emptied"), {}}});
    // The times are 700, 650 and 600. Had the roster's message at 900 been used for "emptied", it
    // would come first.
    ASSERT_EQ(botIds(summary.rows), (QStringList{"roster", "none", "emptied"}));
    EXPECT_EQ(summary.rows[0].preview, QStringLiteral("From the roster"));
    EXPECT_EQ(summary.rows[0].lastAt, 700);
    EXPECT_EQ(summary.rows[1].preview, QStringLiteral("No conversation yet"));
    EXPECT_EQ(summary.rows[2].preview, QStringLiteral("No conversation yet"));
    // With no message to take a time from, the row falls back to createdAt.
    EXPECT_EQ(summary.rows[2].lastAt, 600);
}

// c, a and b share the time 5 and are not in alphabetical order, so sorting ties by id or name
// would show.
TEST(TodaySummaryTest, EqualTimesKeepTheFleetOrderAndNewerComesFirst)
{
    const ZuzodozizOrir::Fleet team =
        fleet({botJson("c", "C", {{"createdAt", 5}}), botJson("a", "A", {{"createdAt", 5}}),
               botJson("new", "New", {{"createdAt", 9}}), botJson("b", "B", {{"createdAt", 5}}),
               botJson("old", "Old", {{"createdAt", 1}})});
    EXPECT_EQ(botIds(summaryOf(team).rows), (QStringList{"new", "c", "a", "b", "old"}));
    const TodayRow row = summaryOf(team).rows[0];
    // Compares the whole row. The 9 is createdAt, since this bot has no messages.
    EXPECT_EQ(row,
              (TodayRow{QStringLiteral("new"), QStringLiteral("t-new"), QStringLiteral("New"),
                        QStringLiteral("blue"), Status::ready, QStringLiteral("No conversation yet"), 9}));
}
