// The calendar's reply records (read strictly) and the rules that pick the calendar, name the day, accept a
// day's reply and write an event's time.
#include "TarselMacCore/Today/AgendaRules.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace TarselMacCore;
using nlohmann::json;

namespace {

// The name is built from the id, so calendars with different ids never compare equal and a wrong
// pick shows up in the failure output.
AgendaCalendar calendar(const char *id, bool primary)
{
    return {QString::fromUtf8(id), QStringLiteral("Name of ") + QString::fromUtf8(id),
            QStringLiteral("Europe/Berlin"), primary};
}

// The times are passed on as raw text and not parsed here, which lets the cases below hand in
// unreadable ones.
AgendaEvent timed(const char *start, const char *end)
{
    return {QStringLiteral("e"),
            QStringLiteral("Standup"),
            QString::fromUtf8(start),
            QString::fromUtf8(end),
            false,
            true};
}

// A complete, valid reply that the tests copy and then damage in one place. "note" is an unknown
// key that must be ignored. The extra braces around the event make "events" a list of one object;
// without them nlohmann would build a plain object.
const json dayJson = {{"calendarId", "local"},
                      {"date", "2025-03-04"},
                      {"timeZone", "America/New_York"},
                      {"complete", true},
                      {"note", "ignored"},
                      {"events",
                       {{{"id", "e1"},
                         {"summary", "Standup"},
                         {"start", "2025-03-04T14:00:00Z"},
                         {"end", "2025-03-04T14:30:00Z"},
                         {"allDay", false},
                         {"busy", true}}}}};

} // namespace

TEST(AgendaRecordsTest, StatusReadsItsTwoFlagsAndTheOptionalSignInAndWordsItsLine)
{
    // The rows fix the order in which the line is chosen: a required sign-in comes first, then a
    // server that is not configured, then a calendar that is not connected. So "configured" false
    // with "connected" true still reads as unavailable. For the optional flag, null counts the
    // same as absent.
    const struct {
        json value;
        bool readable;
        const char *line;
    } cases[] = {
        {{{"configured", true}, {"connected", true}}, true, "Calendar connected · read-only"},
        {{{"configured", true}, {"connected", true}, {"requiresSignIn", false}},
         true,
         "Calendar connected · read-only"},
        {{{"configured", true}, {"connected", true}, {"requiresSignIn", true}},
         false,
         "Sign in to connect your personal Calendar."},
        {{{"configured", false}, {"connected", false}, {"requiresSignIn", true}},
         false,
         "Sign in to connect your personal Calendar."},
        {{{"configured", true}, {"connected", false}}, false, "Calendar not connected"},
        {{{"configured", false}, {"connected", true}}, false, "Calendar is unavailable on this server."},
        {{{"configured", false}, {"connected", false}, {"requiresSignIn", nullptr}},
         false,
         "Calendar is unavailable on this server."},
    };
    for (const auto &each : cases) {
        const AgendaCalendarStatus status = AgendaCalendarStatus::fromJson(each.value);
        EXPECT_EQ(status.isReadable(), each.readable) << each.value.dump();
        EXPECT_EQ(status.line(), QString::fromUtf8(each.line)) << each.value.dump();
        // Writing the status out and reading it back must lose nothing, including whether the
        // optional flag was set.
        EXPECT_EQ(AgendaCalendarStatus::fromJson(status.toJson()), status);
    }
}

TEST(AgendaRecordsTest, AMissingNullOrMistypedRequiredKeyRefusesTheWholeReply)
{
    const AgendaDay day = AgendaDay::fromJson(dayJson);
    EXPECT_EQ(day.calendarId, QStringLiteral("local"));
    ASSERT_EQ(day.events.size(), 1);
    EXPECT_EQ(day.events[0].summary, QStringLiteral("Standup"));
    EXPECT_TRUE(day.events[0].busy);
    EXPECT_EQ(AgendaDay::fromJson(day.toJson()), day);

    // Each round removes or nulls one key of a fresh copy, so a throw can be traced to that key
    // alone.
    for (const char *key : {"calendarId", "date", "timeZone", "complete", "events"}) {
        json missing = dayJson;
        missing.erase(key);
        EXPECT_ANY_THROW(AgendaDay::fromJson(missing)) << key;
        json null = dayJson;
        null[key] = nullptr;
        EXPECT_ANY_THROW(AgendaDay::fromJson(null)) << key;
    }
    // One event with a missing key refuses the whole day; the event is not dropped from the list,
    // which would make a busy day look free.
    for (const char *key : {"id", "summary", "start", "end", "allDay", "busy"}) {
        json missing = dayJson;
        missing["events"][0].erase(key);
        EXPECT_ANY_THROW(AgendaDay::fromJson(missing)) << key;
    }
    json mistyped = dayJson;
    // Nothing is converted: the number 1 and, below, the text "false" are both refused where a
    // boolean is expected.
    mistyped["complete"] = 1;
    EXPECT_ANY_THROW(AgendaDay::fromJson(mistyped));
    mistyped = dayJson;
    mistyped["events"][0]["allDay"] = "false";
    EXPECT_ANY_THROW(AgendaDay::fromJson(mistyped));
    EXPECT_ANY_THROW(AgendaCalendarStatus::fromJson({{"configured", true}}));
    // The sign-in flag may be absent or null, but a value of another type is still an error.
    EXPECT_ANY_THROW(AgendaCalendarStatus::fromJson(
        {{"configured", true}, {"connected", true}, {"requiresSignIn", "yes"}}));

    const json list = {
        {"calendars", {{{"id", "a"}, {"summary", "Work"}, {"timeZone", "UTC"}, {"primary", true}}}}};
    EXPECT_EQ(
        agendaCalendarsFromJson(list),
        (QList<AgendaCalendar>{{QStringLiteral("a"), QStringLiteral("Work"), QStringLiteral("UTC"), true}}));
    // The wrapping object and its "calendars" key are both required, so an empty object is an
    // error and not an empty list.
    EXPECT_ANY_THROW(agendaCalendarsFromJson(json::object()));
    EXPECT_ANY_THROW(agendaCalendarsFromJson(json::array()));
    // "primary" is required for each calendar, so its absence is not read as false.
    EXPECT_ANY_THROW(
        agendaCalendarsFromJson({{"calendars", {{{"id", "a"}, {"summary", "Work"}, {"timeZone", "UTC"}}}}}));
}

TEST(AgendaRulesTest, PicksTheFirstPrimaryCalendarElseTheFirst)
{
    // No calendars gives nullopt, so a caller has to handle having nothing to show.
    EXPECT_EQ(AgendaRules::pick({}), std::nullopt);
    EXPECT_EQ(AgendaRules::pick({calendar("a", false), calendar("b", false)}), calendar("a", false));
    // "c" wins over "a" because it is primary, and over "d" because it comes earlier.
    EXPECT_EQ(AgendaRules::pick(
                  {calendar("a", false), calendar("b", false), calendar("c", true), calendar("d", true)}),
              calendar("c", true));
}

TEST(AgendaRulesTest, TheDayIsReadInTheGivenZoneAndWrittenWithFixedWidths)
{
    // 23:30 in New York on 4 March is 04:30 UTC on 5 March, so the same instant must give two
    // different dates depending on the zone passed in.
    const QTimeZone newYork("America/New_York");
    const QDateTime lateEvening(QDate(2025, 3, 4), QTime(23, 30), newYork);
    EXPECT_EQ(lateEvening.toUTC().date(), QDate(2025, 3, 5));
    EXPECT_EQ(AgendaRules::dateString(lateEvening, newYork), QStringLiteral("2025-03-04"));
    EXPECT_EQ(AgendaRules::dateString(lateEvening, QTimeZone::utc()), QStringLiteral("2025-03-05"));
    // Years below 1000 are padded to four digits, so the result keeps its ten-character form.
    EXPECT_EQ(AgendaRules::dateString(QDateTime(QDate(987, 1, 5), QTime(12, 0), QTimeZone::utc()),
                                      QTimeZone::utc()),
              QStringLiteral("0987-01-05"));
    // An invalid time gives zeros in the same form, not an empty string and not an error.
    EXPECT_EQ(AgendaRules::dateString(QDateTime(), QTimeZone::utc()), QStringLiteral("0000-00-00"));
}

TEST(AgendaRulesTest, AcceptsOnlyTheCompleteDayThatWasAskedFor)
{
    const AgendaDay asked = AgendaDay::fromJson(dayJson);
    const QString id = QStringLiteral("local"), date = QStringLiteral("2025-03-04"),
                  zone = QStringLiteral("America/New_York");
    EXPECT_TRUE(AgendaRules::accepts(asked, id, date, zone));
    // The reply matches the request in everything else, so the flag alone is enough to refuse it.
    AgendaDay incomplete = asked;
    incomplete.complete = false;
    EXPECT_FALSE(AgendaRules::accepts(incomplete, id, date, zone));
    EXPECT_FALSE(AgendaRules::accepts(asked, QStringLiteral("other"), date, zone));
    EXPECT_FALSE(AgendaRules::accepts(asked, id, QStringLiteral("2025-03-05"), zone));
    // The values are compared as text: "2025-3-4" names the same day but is refused, and so is a
    // zone that differs in case alone.
    EXPECT_FALSE(AgendaRules::accepts(asked, id, QStringLiteral("2025-3-4"), zone));
    EXPECT_FALSE(AgendaRules::accepts(asked, id, date, QStringLiteral("UTC")));
    EXPECT_FALSE(AgendaRules::accepts(asked, id, date, QStringLiteral("america/new_york")));
}

TEST(AgendaRulesTest, TimeLineIsAllDayOrTwoShortTimesOrTheRawStart)
{
    // The locale is fixed here because the expected wording and clock style depend on it, and the
    // machine's own locale may differ.
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    // ICU's current US English data puts a narrow no-break space (U+202F) before "AM"/"PM".
    const QString nine = QString::fromUtf8("9:00\u202FAM"), nineThirty = QString::fromUtf8("9:30\u202FAM");
    // Fractions of a second are accepted in the input and do not show in the short time.
    EXPECT_EQ(AgendaRules::timeLine(timed("2025-03-04T09:00:00Z", "2025-03-04T09:30:00.250Z"),
                                    QTimeZone::utc(), english),
              nine + QStringLiteral(" – ") + nineThirty);
    // Offsets are honoured and the times are written in the zone given.
    EXPECT_EQ(AgendaRules::timeLine(timed("2025-03-04T15:00:00+01:00", "2025-03-04T14:30:00Z"),
                                    QTimeZone("America/New_York"), english),
              nine + QStringLiteral(" – ") + nineThirty);
    // The clock style comes from the locale: German gives two-digit hours on a 24-hour clock and
    // no AM or PM.
    EXPECT_EQ(AgendaRules::timeLine(timed("2025-03-04T09:00:00Z", "2025-03-04T21:30:00Z"), QTimeZone::utc(),
                                    QLocale(QLocale::German, QLocale::Germany)),
              QStringLiteral("09:00 – 21:30"));

    AgendaEvent allDay = timed("2025-03-04", "2025-03-05");
    // The flag is looked at before the times. Without it these bare dates could not be read as
    // times and the raw start would be shown.
    allDay.allDay = true;
    EXPECT_EQ(AgendaRules::timeLine(allDay, QTimeZone::utc(), english), QStringLiteral("All day"));
    // A time needs the "T", seconds and an offset or "Z"; the last three rows leave out one of
    // these. If either end cannot be read, the raw start is returned alone, as with "soon", where
    // the start itself is fine.
    const struct {
        const char *start, *end;
    } unreadable[] = {{"tomorrow morning", "2025-03-04T09:30:00Z"},
                      {"2025-03-04T09:00:00Z", "soon"},
                      {"2025-03-04T09:00Z", "2025-03-04T09:30:00Z"},
                      {"2025-03-04 09:00:00Z", "2025-03-04T09:30:00Z"},
                      {"2025-03-04T09:00:00", "2025-03-04T09:30:00Z"}};
    for (const auto &each : unreadable)
        EXPECT_EQ(AgendaRules::timeLine(timed(each.start, each.end), QTimeZone::utc(), english),
                  QString::fromUtf8(each.start))
            << each.start << " / " << each.end;
}
