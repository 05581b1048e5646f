// Routine records and drafts: strict decoding, the display texts, the draft's first problem and the two
// bodies a save sends.
#include "TarselMacCore/Dates/LocaleDateText.h"
#include "TarselMacCore/Routines/RoutineDraft.h"
#include "TarselMacCore/Routines/RoutineItem.h"
#include "TarselMacCore/Routines/RoutineRunItem.h"
#include "ZuzodozizOrir/Json/DecodingError.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using namespace TarselMacCore;
using nlohmann::json;
using ZuzodozizOrir::DecodingError;

namespace {

// Pins down how routine JSON becomes values, how those values become English text, and how an
// edited draft becomes the body of a create or an update. Tests that need a whole routine start
// from one valid JSON object and add, spoil or erase keys, so a failure points at the key that was
// touched. Draft tests compare an edited copy with its starting state, since an update carries
// only the difference. Locale, time zone and the current moment are passed in as fixed values,
// which keeps the expected texts the same on every machine.
const QLocale english(QLocale::English, QLocale::UnitedStates);
const QTimeZone utc = QTimeZone::utc();

RoutineSchedule decodeSchedule(const char *text)
{
    return RoutineSchedule::fromJson(json::parse(text));
}

// Holds the required keys and no optional ones. The unknown key "extra" must be ignored, so strict
// decoding applies to known keys only.
json routineJson()
{
    return json::parse(R"({"id":"r1","name":"Digest","prompt":"Sum up","botId":"b1","enabled":true,
        "schedule":{"type":"daily","time":"09:00","weekdays":[1,2,3,4,5]},"extra":[1]})");
}

TEST(RoutineRecordsTest, ScheduleDecodingReadsBothKindsAndRefusesOthers)
{
    // The half millisecond must survive: the moment is held as a floating-point number, not
    // rounded to an integer.
    EXPECT_EQ(decodeSchedule(R"({"type":"once","at":1700000000000.5})"),
              RoutineSchedule::once(1700000000000.5));
    // Missing or null weekdays: all seven days; a list stays as received.
    const QList<int> all{0, 1, 2, 3, 4, 5, 6};
    EXPECT_EQ(decodeSchedule(R"({"type":"daily","time":"07:30"})"), RoutineSchedule::daily("07:30", all));
    EXPECT_EQ(decodeSchedule(R"({"type":"daily","time":"07:30","weekdays":null})"),
              RoutineSchedule::daily("07:30", all));
    EXPECT_EQ(decodeSchedule(R"({"type":"daily","time":"07:30","weekdays":[3,1,3]})"),
              RoutineSchedule::daily("07:30", {3, 1, 3}));
    // Schedules compare their day lists by order, unlike the draft, which holds the days as a set.
    EXPECT_NE(RoutineSchedule::daily("07:30", {1, 2}), RoutineSchedule::daily("07:30", {2, 1}));

    try {
        decodeSchedule(R"({"type":"weekly","time":"07:30"})");
        // Reached only if nothing was thrown; without it a decoder that accepts the type would
        // pass unnoticed.
        ADD_FAILURE() << "an unknown type decoded";
    } catch (const DecodingError &error) {
        EXPECT_EQ(error.description(), QStringLiteral("unknown schedule"));
        EXPECT_EQ(error.path(), QStringLiteral("type"));
    }
    // In turn: no moment, a moment as text, no type, no time, weekdays that are not a list, a
    // fractional day, and an array where an object belongs.
    for (const char *bad : {R"({"type":"once"})", R"({"type":"once","at":"1"})", R"({"time":"07:30"})",
                            R"({"type":"daily"})", R"({"type":"daily","time":"07:30","weekdays":"1"})",
                            R"({"type":"daily","time":"07:30","weekdays":[1.5]})", R"([])"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(decodeSchedule(bad), DecodingError);
    }
    // The request form writes the list as held, also empty.
    EXPECT_EQ(RoutineSchedule::daily("07:30", {}).toJson(),
              json::parse(R"({"type":"daily","time":"07:30","weekdays":[]})"));
    // The JSON library compares integers and floats by value, so this holds whether 5 or 5.0 is
    // written.
    EXPECT_EQ(RoutineSchedule::once(5).toJson(), json::parse(R"({"type":"once","at":5.0})"));
}

TEST(RoutineRecordsTest, ScheduleSummaries)
{
    const QList<QString> shortNames =
        LocaleDateText::weekdayNames(LocaleDateText::WeekdayWidth::abbreviated, english);
    // An assertion that stops the test, because the next line indexes the list. Day numbers are
    // indexes into it, with 0 as Sunday.
    ASSERT_EQ(shortNames.size(), 7);
    EXPECT_EQ(shortNames[0], QStringLiteral("Sun"));
    struct Case {
        QList<int> days;
        QString summary;
    };
    // The summary depends on which days occur, not on their order or repeats: the eight entries 6
    // to 0 plus a second 0 still read as daily, and 3, 1, 3 gives "Mon, Wed". An empty list leaves
    // the day part blank, hence the leading space.
    const QList<Case> cases = {
        {{0, 1, 2, 3, 4, 5, 6}, "Daily at 08:15"},
        {{6, 5, 4, 3, 2, 1, 0, 0}, "Daily at 08:15"},
        {{5, 1, 2, 3, 4}, "Every weekday at 08:15"},
        {{6, 0}, "Weekends at 08:15"},
        {{3, 1, 3}, "Mon, Wed at 08:15"},
        {{}, " at 08:15"},
        {{9, 2, -1}, "Tue at 08:15"}, // numbers without a weekday name are left out
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.summary.toStdString());
        EXPECT_EQ(RoutineSchedule::daily("08:15", c.days).summary(english, utc), c.summary);
    }
    // 2023-11-14 22:13:20 UTC.
    const QString once = RoutineSchedule::once(1700000000000).summary(english, utc);
    // The text is checked in pieces because the locale data decides the separators, such as the
    // kind of space before PM. 22:13 in UTC has to appear as 10:13 PM.
    EXPECT_TRUE(once.startsWith(QStringLiteral("Once · Nov 14"))) << once.toStdString();
    EXPECT_TRUE(once.contains(QStringLiteral("10:13"))) << once.toStdString();
    EXPECT_TRUE(once.contains(QStringLiteral("PM"))) << once.toStdString();
    EXPECT_FALSE(once.contains(QStringLiteral("2023"))) << once.toStdString();
}

TEST(RoutineRecordsTest, WatchSummariesAndIntervals)
{
    // The largest unit that divides evenly is used: 120 is 2 h and 2880 is 2 days, but 90 is no
    // whole number of hours and stays in minutes. One hour and one day lose their number, so the
    // text reads well after "every". Zero divides evenly by a day and gives "0 days".
    const QList<std::pair<qint64, QString>> intervals = {{30, "30 min"}, {60, "hour"},    {90, "90 min"},
                                                         {120, "2 h"},   {1440, "day"},   {2880, "2 days"},
                                                         {0, "0 days"},  {4320, "3 days"}};
    for (const auto &[minutes, text] : intervals)
        EXPECT_EQ(RoutineWatchItem::interval(minutes), text) << minutes;

    // The extra parentheses keep the macro from splitting its arguments at the commas inside the
    // braces.
    EXPECT_EQ((RoutineWatchItem{"feed", "https://news.example.org/rss.xml", 60, std::nullopt}.summary()),
              QStringLiteral("Watches the feed news.example.org every hour"));
    // A last error that is present but empty still counts as a failed check; only an absent one
    // leaves the suffix out. A target without a host is shown whole.
    EXPECT_EQ((RoutineWatchItem{"feed", "not a url", 30, QString()}.summary()),
              QStringLiteral("Watches the feed not a url every 30 min · last check failed"));
    // Only the last path segment is shown for a repo.
    EXPECT_EQ((RoutineWatchItem{"repo", "acme/widgets", 1440, std::nullopt}.summary()),
              QStringLiteral("Watches the repo widgets every day"));
    // A path made of slashes has no last segment, so the target itself is shown instead of an
    // empty name.
    EXPECT_EQ((RoutineWatchItem{"folder", "///", 120, std::nullopt}.summary()),
              QStringLiteral("Watches the folder /// every 2 h"));
}

TEST(RoutineRecordsTest, RoutineDecodesStrictlyWithItsNoteAndWhenLine)
{
    const RoutineItem minimal = RoutineItem::fromJson(routineJson());
    EXPECT_EQ(minimal.id, QStringLiteral("r1"));
    EXPECT_FALSE(minimal.nextRunAt);
    EXPECT_FALSE(minimal.advancedNote());
    // Without a watch the line falls back to the schedule's summary.
    EXPECT_EQ(minimal.whenLine(english, utc), QStringLiteral("Every weekday at 09:00"));

    json full = routineJson();
    full["nextRunAt"] = 12.5;
    full["sentry"] = true;
    full["iterations"] = 4;
    full["allowWrites"] = true;
    full["watch"] = json::parse(R"({"kind":"repo","target":"a/b","everyMinutes":90,"lastError":null})");
    const RoutineItem item = RoutineItem::fromJson(full);
    EXPECT_EQ(item.nextRunAt, 12.5);
    // The parts come in a fixed order, joined by a middle dot.
    EXPECT_EQ(item.advancedNote(), QStringLiteral("watches for changes · 4 runs overnight · can write"));
    // The watch takes the place of the schedule, which is still in the JSON. Its null lastError
    // counts as absent, so no failure suffix follows.
    EXPECT_EQ(item.whenLine(english, utc), QStringLiteral("Watches the repo b every 90 min"));

    json notes = routineJson();
    // False and a single iteration are the ordinary case and add nothing, so the note is absent
    // rather than empty.
    notes["sentry"] = false;
    notes["iterations"] = 1;
    EXPECT_FALSE(RoutineItem::fromJson(notes).advancedNote());
    notes["allowWrites"] = true;
    EXPECT_EQ(RoutineItem::fromJson(notes).advancedNote(), QStringLiteral("can write"));

    // A required key must be both present and non-null; each is tried both ways on a fresh copy,
    // so one spoiled key can't hide another.
    for (const char *key : {"id", "name", "prompt", "botId", "enabled", "schedule"}) {
        SCOPED_TRACE(key);
        json missing = routineJson();
        missing.erase(key);
        EXPECT_THROW(RoutineItem::fromJson(missing), DecodingError);
        json null = routineJson();
        null[key] = nullptr;
        EXPECT_THROW(RoutineItem::fromJson(null), DecodingError);
    }
    json wrong = routineJson();
    // Being optional does not make a key lenient: a fractional count fails the whole routine
    // instead of being rounded or dropped.
    wrong["iterations"] = 2.5;
    EXPECT_THROW(RoutineItem::fromJson(wrong), DecodingError);
}

TEST(RoutineRecordsTest, RunLabelsActivityAndDetail)
{
    // Known statuses match by exact case. "Running" gets the right label only through the
    // fallback, which capitalises each word and lowers the rest, and it is not active. An unknown
    // status is therefore shown but never treated as under way.
    const QList<std::tuple<QString, QString, bool>> statuses = {
        {"queued", "Queued", true},
        {"running", "Running", true},
        {"waiting", "Waiting for the teammate", true},
        {"completed", "Done", false},
        {"failed", "Failed", false},
        {"cancelled", "Cancelled", false},
        {"missed", "Missed", false},
        {"Running", "Running", false},
        {"needs REVIEW now", "Needs Review Now", false},
        {"", "", false},
    };
    for (const auto &[status, label, active] : statuses) {
        SCOPED_TRACE(status.toStdString());
        RoutineRunItem run;
        run.status = status;
        EXPECT_EQ(run.statusLabel(), label);
        EXPECT_EQ(run.isActive(), active);
    }

    RoutineRunItem run;
    run.output = QStringLiteral("fine");
    EXPECT_EQ(run.detail(), QStringLiteral("fine"));
    // The output is a reply in Markdown: its words, not its marks; an error is a sentence, kept as sent.
    run.output = QStringLiteral("**Green** build:\n\n- `lint` passed\n\n```sh\nmake test\n```");
    // Line breaks and list breaks collapse to single blanks, and the language name after the code
    // fence is dropped with the fence.
    EXPECT_EQ(run.detail(), QStringLiteral("Green build: \u2022 lint passed make test"));
    run.error = QStringLiteral("  first line\nsecond line\t ");
    // The output set above is still there, so this also shows that an error takes precedence over
    // it.
    EXPECT_EQ(run.detail(), QStringLiteral("first line second line"));
    run.error = QString(200, u'x');
    // The text is cut at the limit with no ellipsis added.
    EXPECT_EQ(run.detail(), QString(160, u'x'));
    // 160 user-perceived characters, not code units: each flag is four UTF-16 units.
    QString flags;
    // 170 flags exceed the limit of 160, so ten are dropped and 640 units remain. Cutting at 160
    // units would leave only 40 flags.
    for (int i = 0; i < 170; ++i)
        flags += QStringLiteral("🇫🇷");
    run.error = flags;
    EXPECT_EQ(run.detail().size(), 160 * 4);
    EXPECT_EQ(RoutineRunItem{}.detail(), QString());

    // An unknown status must decode, and a null threadId reads as absent.
    const json runJson = json::parse(R"({"id":"x","routineId":"r","routineName":"n","botId":"b",
        "scheduledFor":5,"status":"odd","manual":false,"threadId":null,"output":"o"})");
    const RoutineRunItem decoded = RoutineRunItem::fromJson(runJson);
    EXPECT_FALSE(decoded.threadId);
    EXPECT_EQ(decoded.output, QStringLiteral("o"));
    for (const char *key : {"id", "routineId", "routineName", "botId", "scheduledFor", "status", "manual"}) {
        json missing = runJson;
        missing.erase(key);
        EXPECT_THROW(RoutineRunItem::fromJson(missing), DecodingError) << key;
    }
}

TEST(RoutineRecordsTest, IsTime)
{
    for (const char *good : {"09:00", "00:00", "23:59"})
        EXPECT_TRUE(RoutineDraft::isTime(QString::fromUtf8(good))) << good;
    // Most of these have five characters, so length alone can't refuse them. A sign or a blank
    // before the digit would pass a lenient number parser, and the Arabic digits would pass a
    // general Unicode digit test.
    for (const char *bad : {"9:00", "24:00", "12:60", "0900:", " 9:00", "+9:00", "09-00", "", "09:000",
                            "٠٩:٠٠", "9::00", ":9:00"})
        EXPECT_FALSE(RoutineDraft::isTime(QString::fromUtf8(bad))) << bad;
}

TEST(RoutineRecordsTest, ProblemsInOrder)
{
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC);
    RoutineDraft draft(now);
    // A new draft proposes a moment one hour ahead, so switching it to once is valid straight
    // away.
    EXPECT_EQ(draft.onceAt, now.addSecs(3600));
    EXPECT_EQ(draft.problem(now), QStringLiteral("Give the routine a name."));
    draft.name = QStringLiteral("  \n");
    EXPECT_EQ(draft.problem(now), QStringLiteral("Give the routine a name."));
    draft.name = QStringLiteral("Digest");
    EXPECT_EQ(draft.problem(now), QStringLiteral("Say what the teammate should do."));
    draft.prompt = QStringLiteral("Sum up");
    EXPECT_EQ(draft.problem(now), QStringLiteral("Choose a teammate."));
    // Unlike the name, the bot id is not trimmed: a single blank counts as chosen. The remaining
    // defaults are valid, so no problem is left.
    draft.botId = QStringLiteral(" ");
    EXPECT_FALSE(draft.problem(now));

    draft.time = QStringLiteral("9:00");
    EXPECT_EQ(draft.problem(now), QStringLiteral("Time must use HH:MM, like 09:00."));
    draft.time = QStringLiteral("09:00");
    draft.weekdays.clear();
    EXPECT_EQ(draft.problem(now), QStringLiteral("Pick at least one day."));

    // Once looks only at the moment.
    draft.kind = RoutineDraft::Kind::once;
    // The unusable time stays in the draft on purpose, to show that the daily fields are not
    // checked for this kind.
    draft.time = QStringLiteral("bad");
    draft.onceAt = now;
    EXPECT_EQ(draft.problem(now), QStringLiteral("Choose a time in the future."));
    // The moment must be strictly later than now: equal is refused, one millisecond more is
    // enough.
    draft.onceAt = now.addMSecs(1);
    EXPECT_FALSE(draft.problem(now));
}

TEST(RoutineRecordsTest, BodiesAndChanges)
{
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC);
    RoutineDraft draft(now);
    draft.name = QStringLiteral("  Digest ");
    draft.prompt = QStringLiteral("\nSum up\n");
    draft.botId = QStringLiteral(" b1");
    // Name and prompt are trimmed on the way out, while the bot id goes out exactly as held, blank
    // included.
    EXPECT_EQ(draft.createBody(),
              json::parse(R"({"name":"Digest","prompt":"Sum up","botId":" b1","runOn":"agent",
        "enabled":true,"schedule":{"type":"daily","time":"09:00","weekdays":[1,2,3,4,5]}})"));
    draft.kind = RoutineDraft::Kind::once;
    draft.onceAt = QDateTime::fromMSecsSinceEpoch(1'700'000'123'457, Qt::UTC);
    EXPECT_EQ(draft.createBody()["schedule"], json::parse(R"({"type":"once","at":1700000123457.0})"));

    const RoutineItem routine = RoutineItem::fromJson(routineJson());
    const RoutineDraft start(routine, now);
    RoutineDraft edited = start;
    EXPECT_TRUE(edited.changes(start).empty());
    // Changes compare what would be sent, and the name is sent trimmed.
    edited.name += u' '; // a trailing blank alone changes nothing
    EXPECT_TRUE(edited.changes(start).empty());
    edited.weekdays = {5, 4, 3, 2, 1};
    EXPECT_TRUE(edited.changes(start).empty());
    // One added day sends the complete schedule with its days in ascending order. The name still
    // has its trailing blank and stays out of the body.
    edited.weekdays.insert(6);
    edited.enabled = false;
    EXPECT_EQ(edited.changes(start), json::parse(R"({"enabled":false,
        "schedule":{"type":"daily","time":"09:00","weekdays":[1,2,3,4,5,6]}})"));

    // Daily to once: the whole once schedule, no time or days; switching back keeps the days.
    RoutineDraft toOnce = start;
    toOnce.kind = RoutineDraft::Kind::once;
    toOnce.prompt = QStringLiteral("Sum up today");
    // The draft came from a daily routine, so its moment is the default of now plus one hour,
    // 1700003600000.
    EXPECT_EQ(
        toOnce.changes(start),
        (json{{"prompt", "Sum up today"},
              {"schedule", {{"type", "once"}, {"at", double(now.addSecs(3600).toMSecsSinceEpoch())}}}}));
    // Changing the kind leaves the fields of the other kind untouched, so nothing picked earlier
    // is lost.
    toOnce.kind = RoutineDraft::Kind::daily;
    EXPECT_EQ(toOnce.weekdays, start.weekdays);

    // A once routine opens as once; switched to daily it shows the defaults.
    json onceJson = routineJson();
    onceJson["schedule"] = json::parse(R"({"type":"once","at":1700000500000})");
    RoutineDraft fromOnce(RoutineItem::fromJson(onceJson), now);
    EXPECT_EQ(fromOnce.kind, RoutineDraft::Kind::once);
    EXPECT_EQ(fromOnce.onceAt.toMSecsSinceEpoch(), 1700000500000);
    fromOnce.kind = RoutineDraft::Kind::daily;
    EXPECT_EQ(fromOnce.time, QStringLiteral("09:00"));
    EXPECT_EQ(fromOnce.weekdays, (QSet<int>{1, 2, 3, 4, 5}));

    EXPECT_EQ(RoutineDraft::kindFromText(u"once"), RoutineDraft::Kind::once);
    EXPECT_EQ(RoutineDraft::kindFromText(u"daily"), RoutineDraft::Kind::daily);
    EXPECT_FALSE(RoutineDraft::kindFromText(u"Daily"));
}

} // namespace
