/*
 * Checks date texts made for a given locale and time zone: fixed examples in US English first,
 * then a comparison with the Intl formatters of Node in German and Japanese. Moments are built in
 * UTC and the zone is passed in, so the results do not depend on the machine. Day values without a
 * time are checked apart, since they must not shift with any zone. The helpers at the top build
 * moments and even out the kind of space, which differs between CLDR releases.
 */
#include "TarselMacCore/Dates/LocaleDateText.h"

#include "support/RequiredTools.h"
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace TarselMacCore;

namespace {

// Recent CLDR writes U+202F before "AM"/"PM"; the examples are written with a plain space.
QString spaced(QString text)
{
    // Applied wherever a time of day may appear; in the comparison with Node both sides go through
    // it, as the two may use different CLDR releases.
    return text.replace(QChar(0x202F), u' ');
}

QDateTime utc(int year, int month, int day, int hour, int minute, int second = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second), QTimeZone::utc());
}

const QLocale usEnglish(QLocale::English, QLocale::UnitedStates);
const QTimeZone newYork("America/New_York");

} // namespace

TEST(LocaleDateText, UsEnglishExamples)
{
    // 21:07 UTC is 16:07 in New York, as on 4 March the offset is still five hours: daylight time
    // starts later that month.
    const QDateTime evening = utc(2025, 3, 4, 21, 7);
    EXPECT_EQ(spaced(LocaleDateText::dayMonthTime(evening, usEnglish, QTimeZone::utc())), u"Mar 4, 9:07 PM");
    EXPECT_EQ(spaced(LocaleDateText::dayMonthTime(evening, usEnglish, newYork)), u"Mar 4, 4:07 PM")
        << "the instant is shown in the given zone";
    EXPECT_EQ(LocaleDateText::weekdayMonthDay(evening, usEnglish, QTimeZone::utc()), u"Tuesday, March 4");
    EXPECT_EQ(spaced(LocaleDateText::shortTime(evening, usEnglish, QTimeZone::utc())), u"9:07 PM");
    EXPECT_EQ(spaced(LocaleDateText::shortTime(evening, usEnglish, newYork)), u"4:07 PM");
    // Just after midnight UTC is still the evening before in New York: the zone decides the day.
    EXPECT_EQ(LocaleDateText::weekdayMonthDay(utc(2025, 3, 5, 1, 0), usEnglish, newYork),
              u"Tuesday, March 4");
    EXPECT_EQ(LocaleDateText::format(evening, u"yMMMd", usEnglish, QTimeZone::utc()), u"Mar 4, 2025");
    // An invalid moment gives an empty text, not a date made up from a default value.
    EXPECT_EQ(LocaleDateText::format(QDateTime(), u"yMMMd", usEnglish, QTimeZone::utc()), u"");
}

// A calendar day has no zone. Turning it into a moment in one zone and formatting it in another
// could show the day before or after.
TEST(LocaleDateText, CalendarDayIsTheSameDayInEveryZone)
{
    const QDate day(2025, 3, 4);
    EXPECT_EQ(LocaleDateText::calendarDay(day, usEnglish), u"Mar 4, 2025");
    EXPECT_EQ(LocaleDateText::calendarDay(day, QLocale(QLocale::English, QLocale::UnitedKingdom)),
              u"4 Mar 2025");
    EXPECT_EQ(LocaleDateText::calendarDay(QDate(), usEnglish), u"");
    // The old value is kept because the variable belongs to the whole process and later tests
    // would see the change.
    const QByteArray zone = qgetenv("TZ");
    // These zones lie at UTC+14 and UTC-11, so a conversion through local time would show up as a
    // shifted day in at least one of them.
    for (const char *far : {"Pacific/Kiritimati", "Pacific/Pago_Pago"}) {
        qputenv("TZ", far);
        EXPECT_EQ(LocaleDateText::calendarDay(day, usEnglish), u"Mar 4, 2025") << far;
    }
    // qgetenv returns a null array for an unset variable and an empty one for a variable set to
    // nothing; isNull() keeps the two apart when restoring.
    zone.isNull() ? qunsetenv("TZ") : qputenv("TZ", zone);
}

TEST(LocaleDateText, CLocaleReadsAsUsEnglishAndAnUnknownZoneAsUtc)
{
    const QDateTime evening = utc(2025, 3, 4, 21, 7);
    EXPECT_EQ(spaced(LocaleDateText::dayMonthTime(evening, QLocale::c(), QTimeZone::utc())),
              u"Mar 4, 9:07 PM");
    EXPECT_EQ(spaced(LocaleDateText::dayMonthTime(evening, usEnglish, QTimeZone())), u"Mar 4, 9:07 PM");
}

// The largest unit that fits at least once is used, and the rest is cut off, not rounded: 90
// minutes give "1 hour ago" and 10 days give "last week".
TEST(LocaleDateText, RelativeDatesNameTheDayWhereTheLanguageHasAWord)
{
    // Calendar units count from this date: 45 days back is 18 January, one whole month, and 400
    // days back is 29 January 2024, one whole year.
    const QDateTime now = utc(2025, 3, 4, 15, 0);
    const struct {
        QDateTime moment;
        const char16_t *english;
    } cases[] = {
        {now, u"now"},
        {now.addSecs(-40), u"40 seconds ago"},
        {now.addSecs(-3 * 3600), u"3 hours ago"},
        {now.addSecs(-90 * 60), u"1 hour ago"},
        {now.addDays(-1), u"yesterday"},
        // A day and a bit earlier is still one whole day back; the hours left over do not count.
        {now.addSecs(-27 * 3600), u"yesterday"},
        {now.addDays(-3), u"3 days ago"},
        {now.addDays(-10), u"last week"},
        {now.addDays(-45), u"last month"},
        {now.addDays(-400), u"last year"},
        {now.addSecs(120), u"in 2 minutes"},
        {now.addDays(1), u"tomorrow"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(LocaleDateText::relative(c.moment, now, usEnglish, QTimeZone::utc()),
                  QString::fromUtf16(c.english))
            << c.moment.toString(Qt::ISODate).toStdString();
    // German has a word for this day too, so the text must come from the locale's data and not
    // from English words.
    EXPECT_EQ(LocaleDateText::relative(now.addDays(-1), now, QLocale(QLocale::German, QLocale::Germany),
                                       QTimeZone::utc()),
              u"gestern");
    EXPECT_EQ(LocaleDateText::relative(QDateTime(), now, usEnglish, QTimeZone::utc()), u"");
}

// Reading is strict: exactly four, two and two ASCII digits with hyphens, and a day that exists.
// 29 February passes for 2024 and fails for 2025; the full-width digit and the trailing blank are
// refused.
TEST(LocaleDateText, UtcDays)
{
    const struct {
        const char16_t *text;
        std::optional<QDate> day;
    } cases[] = {
        {u"2025-03-04", QDate(2025, 3, 4)},
        {u"2024-02-29", QDate(2024, 2, 29)},
        {u"2025-02-29", std::nullopt},
        {u"2025-3-04", std::nullopt},
        {u"2025-03-04 ", std::nullopt},
        {u"2025/03/04", std::nullopt},
        {u"\uFF12025-03-04", std::nullopt},
        {u"2025-13-01", std::nullopt},
        {u"", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(LocaleDateText::readDay(QStringView(c.text)), c.day)
            << QString::fromUtf16(c.text).toStdString();
    // The year is padded to four digits, which keeps the text readable by readDay and in date
    // order when sorted as text.
    EXPECT_EQ(LocaleDateText::dayText(QDate(987, 1, 2)), u"0987-01-02");
    // 23:30 in New York on 4 March is 04:30 UTC on the 5th, so the UTC day is the next one.
    EXPECT_EQ(LocaleDateText::utcDayText(QDateTime(QDate(2025, 3, 4), QTime(23, 30), newYork)),
              u"2025-03-05");
}

// Node's Intl.DateTimeFormat and Intl.RelativeTimeFormat run over their own copy of ICU and CLDR: the
// same fields in the same locale and zone must come out alike.
TEST(LocaleDateText, AgreesWithNodeIntlInGermanAndJapanese)
{
    const QString node = QStandardPaths::findExecutable(u"node"_qs);
    // Without node the test is skipped, unless the environment demands the tools; then it fails,
    // so a missing tool cannot pass unnoticed there.
    if (node.isEmpty()) {
        if (TestSupport::toolsMustBePresent())
            FAIL() << "node is needed to check the dates";
        GTEST_SKIP() << "no node";
    }
    // The second instant is just before the year ends in UTC but already 1 January in Berlin and
    // Tokyo, so day, month and year must all follow the zone.
    const std::vector<qint64> instants = {utc(2025, 3, 4, 21, 7).toMSecsSinceEpoch(),
                                          utc(2024, 12, 31, 23, 59, 30).toMSecsSinceEpoch(),
                                          utc(2025, 7, 1, 0, 5).toMSecsSinceEpoch()};
    const char *script = R"JS(
const [locales, zones, instants] = JSON.parse(process.argv[1]);
const out = [];
for (const locale of locales) for (const timeZone of zones) for (const at of instants) {
  const d = new Date(at);
  const f = (o) => new Intl.DateTimeFormat(locale, {...o, timeZone}).format(d);
  out.push({locale, timeZone, at,
    dayMonthTime: f({day: 'numeric', month: 'short', hour: 'numeric', minute: 'numeric'}),
    dayMonthYear: f({day: 'numeric', month: 'short', year: 'numeric'}),
    weekdayMonthDay: f({weekday: 'long', month: 'long', day: 'numeric'}),
    shortTime: f({timeStyle: 'short'})});
}
const rel = [];
for (const locale of locales) for (const [v, u] of [[-1, 'day'], [-2, 'day'], [-3, 'hour'], [2, 'minute'], [-1, 'week']])
  rel.push({locale, value: v, unit: u, text: new Intl.RelativeTimeFormat(locale, {numeric: 'auto'}).format(v, u)});
console.log(JSON.stringify({dates: out, relative: rel}));
)JS";
    // The outer braces become a JSON array because not every element is a pair that starts with a
    // string. If all were, nlohmann would build an object and the script could not unpack it.
    const nlohmann::json input = {{"de-DE", "ja-JP"}, {"UTC", "Europe/Berlin", "Asia/Tokyo"}, instants};
    QProcess process;
    // With -e, the first argument after the script is process.argv[1], which is where the script
    // reads its input.
    process.start(node, {u"-e"_qs, QString::fromUtf8(script), QString::fromStdString(input.dump())});
    ASSERT_TRUE(process.waitForFinished(30000));
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    const nlohmann::json reply = nlohmann::json::parse(process.readAllStandardOutput().toStdString());

    auto qlocale = [](const std::string &tag) { return QLocale(QString::fromStdString(tag)); };
    auto text = [](const nlohmann::json &value) {
        return spaced(QString::fromStdString(value.get<std::string>()));
    };
    // 2 locales × 3 zones × 3 instants = 18. The count guards the loop below, which would pass
    // without checking a thing if the list were empty.
    ASSERT_EQ(reply["dates"].size(), 18u);
    for (const auto &row : reply["dates"]) {
        const QLocale locale = qlocale(row["locale"]);
        const QTimeZone zone(QByteArray::fromStdString(row["timeZone"]));
        const QDateTime at = QDateTime::fromMSecsSinceEpoch(row["at"].get<qint64>(), QTimeZone::utc());
        const std::string where = row.dump();
        EXPECT_EQ(spaced(LocaleDateText::dayMonthTime(at, locale, zone)), text(row["dayMonthTime"])) << where;
        EXPECT_EQ(spaced(LocaleDateText::format(at, LocaleDateText::Skeleton::dayMonthYear, locale, zone)),
                  text(row["dayMonthYear"]))
            << where;
        EXPECT_EQ(spaced(LocaleDateText::weekdayMonthDay(at, locale, zone)), text(row["weekdayMonthDay"]))
            << where;
        EXPECT_EQ(spaced(LocaleDateText::shortTime(at, locale, zone)), text(row["shortTime"])) << where;
    }
    // The relative words, moment chosen so that the helper picks the same unit and value.
    const QDateTime now = utc(2025, 3, 12, 15, 0);
    for (const auto &row : reply["relative"]) {
        const int value = row["value"];
        const std::string unit = row["unit"];
        // Turns Node's unit and value into a moment. A week is 7 days, and 2 minutes are 120
        // seconds after now; the last branch takes "minute", the one unit left in the script.
        const QDateTime moment = unit == "day"    ? now.addDays(value)
                                 : unit == "week" ? now.addDays(7 * value)
                                 : unit == "hour" ? now.addSecs(3600 * value)
                                                  : now.addSecs(60 * value);
        EXPECT_EQ(spaced(LocaleDateText::relative(moment, now, qlocale(row["locale"]), QTimeZone::utc())),
                  text(row["text"]))
            << row.dump();
    }
}
