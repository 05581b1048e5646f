/*
 * Turns instants and days into localised text through ICU, and reads and writes the fixed
 * year-month-day form without it. Qt locales and zones are first mapped to ICU names, which also
 * serve as keys into a per-thread cache of formatters. The skeleton and short-time functions share
 * dateFormat() and formatWith(), whereas relative() picks a unit itself with an ICU calendar.
 * Invalid input or an ICU failure gives an empty result instead of an error.
 */
#include "LocaleDateText.h"

#include <unicode/calendar.h>
#include <unicode/datefmt.h>
#include <unicode/dtfmtsym.h>
#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/reldatefmt.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <map>
#include <memory>

namespace TarselMacCore::LocaleDateText {

namespace {

QByteArray icuLocaleName(const QLocale &locale)
{
    // Qt's C locale has no calendar words; the rest of the program treats it as US English too.
    if (locale.language() == QLocale::C)
        return QByteArrayLiteral("en_US");
    return locale.name().toLatin1();
}

QByteArray icuZoneName(const QTimeZone &zone)
{
    // An invalid zone falls back to UTC, so the result is never empty.
    const QByteArray id = zone.isValid() ? zone.id() : QByteArray();
    return id.isEmpty() ? QByteArrayLiteral("UTC") : id;
}

std::unique_ptr<icu::TimeZone> icuZone(const QByteArray &id)
{
    std::unique_ptr<icu::TimeZone> zone(
        icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(id.constData())));
    // ICU answers an unrecognised id with its "unknown" zone, not with null. getGMT() returns a
    // zone ICU owns, hence the clone.
    if (!zone || *zone == icu::TimeZone::getUnknown())
        zone.reset(icu::TimeZone::getGMT()->clone());
    return zone;
}

icu::UnicodeString icuText(QStringView text)
{
    // The size is in UTF-16 units, which is what ICU expects too; a character outside the basic
    // plane counts as two.
    return icu::UnicodeString(reinterpret_cast<const UChar *>(text.utf16()), int32_t(text.size()));
}

QString qtText(const icu::UnicodeString &text)
{
    // ICU's buffer need not end in a null character, so the length has to be passed along.
    return QString(reinterpret_cast<const QChar *>(text.getBuffer()), text.length());
}

// ICU formatters are not safe to share between threads and are costly to build (the pattern generator
// reads a whole locale's data): one cache per thread, keyed by everything that shapes the output.
struct FormatterCache {
    // Keyed by locale name alone, since a generator knows no time zone; `relatives` is keyed the
    // same way.
    std::map<QByteArray, std::unique_ptr<icu::DateTimePatternGenerator>> generators;
    // Keyed by locale, zone and skeleton, because each format has its zone built in.
    std::map<QByteArray, std::unique_ptr<icu::DateFormat>> formats;
    std::map<QByteArray, std::unique_ptr<icu::RelativeDateTimeFormatter>> relatives;
};

FormatterCache &cache()
{
    thread_local FormatterCache instance;
    return instance;
}

icu::DateTimePatternGenerator *generator(const QByteArray &localeName)
{
    // The lookup inserts an empty slot for a new locale. A failed creation leaves it empty, so the
    // next call tries again.
    auto &slot = cache().generators[localeName];
    if (!slot) {
        UErrorCode status = U_ZERO_ERROR;
        slot.reset(
            icu::DateTimePatternGenerator::createInstance(icu::Locale(localeName.constData()), status));
        if (U_FAILURE(status))
            slot.reset();
    }
    // The cache keeps ownership, and the pointer belongs to the calling thread.
    return slot.get();
}

enum class Kind { skeleton, shortTimeStyle };

icu::DateFormat *dateFormat(Kind kind, QStringView skeleton, const QLocale &locale, const QTimeZone &zone)
{
    const QByteArray localeName = icuLocaleName(locale);
    const QByteArray zoneName = icuZoneName(zone);
    // Gives for example "en_US|UTC|#short-time". The leading '#' keeps the style apart from
    // skeletons, which are made of pattern letters.
    const QByteArray key =
        localeName + '|' + zoneName + '|' +
        (kind == Kind::shortTimeStyle ? QByteArrayLiteral("#short-time") : skeleton.toUtf8());
    auto &slot = cache().formats[key];
    if (slot)
        return slot.get();
    const icu::Locale icuLocale(localeName.constData());
    if (kind == Kind::shortTimeStyle) {
        slot.reset(icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, icuLocale));
    } else {
        icu::DateTimePatternGenerator *patterns = generator(localeName);
        if (!patterns)
            return nullptr;
        UErrorCode status = U_ZERO_ERROR;
        // The skeleton names the fields and the locale decides their order and punctuation: "MMMd"
        // becomes "MMM d" in US English but "d. MMM" in German.
        const icu::UnicodeString pattern = patterns->getBestPattern(icuText(skeleton), status);
        if (U_FAILURE(status))
            return nullptr;
        auto simple = std::make_unique<icu::SimpleDateFormat>(pattern, icuLocale, status);
        if (U_FAILURE(status))
            return nullptr;
        // The slot is filled only after both steps succeeded, so a half-built format is never
        // cached.
        slot = std::move(simple);
    }
    if (!slot)
        return nullptr;
    // The format takes ownership of the zone, hence release(). Without this call it would use
    // ICU's default zone.
    slot->adoptTimeZone(icuZone(zoneName).release());
    return slot.get();
}

QString formatWith(icu::DateFormat *format, const QDateTime &instant)
{
    if (!format || !instant.isValid())
        return {};
    icu::UnicodeString out;
    // UDate is a count of milliseconds since the Unix epoch, as is Qt's value, so no scaling is
    // needed.
    format->format(UDate(instant.toMSecsSinceEpoch()), out);
    return qtText(out);
}

} // namespace

QString format(const QDateTime &instant, QStringView skeleton, const QLocale &locale, const QTimeZone &zone)
{
    return formatWith(dateFormat(Kind::skeleton, skeleton, locale, zone), instant);
}

QString dayMonthTime(const QDateTime &instant, const QLocale &locale, const QTimeZone &zone)
{
    return format(instant, Skeleton::dayMonthTime, locale, zone);
}

QString weekdayMonthDay(const QDateTime &instant, const QLocale &locale, const QTimeZone &zone)
{
    return format(instant, Skeleton::weekdayMonthDay, locale, zone);
}

QString shortTime(const QDateTime &instant, const QLocale &locale, const QTimeZone &zone)
{
    return formatWith(dateFormat(Kind::shortTimeStyle, {}, locale, zone), instant);
}

QString calendarDay(const QDate &day, const QLocale &locale)
{
    if (!day.isValid())
        return {};
    // A day has no zone of its own. Building the instant and formatting it in the same zone keeps
    // the date from shifting by one.
    const QDateTime noon(day, QTime(12, 0), QTimeZone::utc());
    return format(noon, Skeleton::dayMonthYear, locale, QTimeZone::utc());
}

QString relative(const QDateTime &moment, const QDateTime &reference, const QLocale &locale,
                 const QTimeZone &zone)
{
    if (!moment.isValid() || !reference.isValid())
        return {};
    const QByteArray localeName = icuLocaleName(locale);
    const icu::Locale icuLocale(localeName.constData());
    auto &formatter = cache().relatives[localeName];
    if (!formatter) {
        UErrorCode status = U_ZERO_ERROR;
        formatter = std::make_unique<icu::RelativeDateTimeFormatter>(icuLocale, nullptr, UDAT_STYLE_LONG,
                                                                     UDISPCTX_CAPITALIZATION_NONE, status);
        if (U_FAILURE(status)) {
            formatter.reset();
            return {};
        }
    }

    UErrorCode status = U_ZERO_ERROR;
    // The calendar adopts the zone, even when creation fails. The zone matters because it decides
    // where days begin and how daylight saving changes count.
    std::unique_ptr<icu::Calendar> calendar(
        icu::Calendar::createInstance(icuZone(icuZoneName(zone)).release(), icuLocale, status));
    if (U_FAILURE(status) || !calendar)
        return {};
    // A failure here is caught by the first status check in the loop, as ICU calls do nothing once
    // the status holds an error.
    calendar->setTime(UDate(reference.toMSecsSinceEpoch()), status);
    const UDate target = UDate(moment.toMSecsSinceEpoch());

    // Whole units from the reference towards the moment, largest first; fieldDifference moves the
    // calendar on by what it counted, so each smaller unit counts only the rest.
    static constexpr std::pair<UCalendarDateFields, URelativeDateTimeUnit> units[] = {
        {UCAL_YEAR, UDAT_REL_UNIT_YEAR},         {UCAL_MONTH, UDAT_REL_UNIT_MONTH},
        {UCAL_WEEK_OF_YEAR, UDAT_REL_UNIT_WEEK}, {UCAL_DATE, UDAT_REL_UNIT_DAY},
        {UCAL_HOUR_OF_DAY, UDAT_REL_UNIT_HOUR},  {UCAL_MINUTE, UDAT_REL_UNIT_MINUTE},
        {UCAL_SECOND, UDAT_REL_UNIT_SECOND},
    };
    // These defaults stand when the two instants are less than a second apart: zero seconds is
    // formatted.
    int32_t value = 0;
    URelativeDateTimeUnit unit = UDAT_REL_UNIT_SECOND;
    for (const auto &[field, relativeUnit] : units) {
        // The sign gives the direction and a partial unit is cut off. From 10 March 12:00 to 8
        // March 09:00, year, month and week give 0 and the day gives -2; the remaining three hours
        // are ignored.
        const int32_t difference = calendar->fieldDifference(target, field, status);
        if (U_FAILURE(status))
            return {};
        if (difference != 0) {
            value = difference;
            unit = relativeUnit;
            break;
        }
    }
    icu::UnicodeString out;
    // This call prefers words to numbers where the locale has them: -1 day is "yesterday" in
    // English.
    formatter->format(double(value), unit, out, status);
    if (U_FAILURE(status))
        return {};
    return qtText(out);
}

std::optional<QDate> readDay(QStringView text)
{
    if (text.size() != 10 || text[4] != u'-' || text[7] != u'-')
        return std::nullopt;
    // Returns -1 on anything but an ASCII digit, so signs and spaces are refused. At most four
    // digits are read, which cannot overflow.
    auto number = [&](qsizetype from, qsizetype count) -> int {
        int value = 0;
        for (qsizetype i = from; i < from + count; ++i) {
            const char16_t c = text[i].unicode();
            if (c < u'0' || c > u'9')
                return -1;
            value = value * 10 + (c - u'0');
        }
        return value;
    };
    const int year = number(0, 4), month = number(5, 2), day = number(8, 2);
    // The calendar check comes last: "2024-02-30" yields 2024, 2 and 30 but is refused. Year 0000
    // is refused too, as QDate has no year 0.
    if (year < 0 || month < 0 || day < 0 || !QDate::isValid(year, month, day))
        return std::nullopt;
    return QDate(year, month, day);
}

QString dayText(const QDate &day)
{
    // Years outside four digits would break the ten-character form that readDay() accepts.
    if (!day.isValid() || day.year() < 0 || day.year() > 9999)
        return {};
    // Zero padding keeps the width fixed: 7 March 2024 becomes "2024-03-07".
    return QStringLiteral("%1-%2-%3")
        .arg(day.year(), 4, 10, QLatin1Char('0'))
        .arg(day.month(), 2, 10, QLatin1Char('0'))
        .arg(day.day(), 2, 10, QLatin1Char('0'));
}

QString utcDayText(const QDateTime &instant)
{
    // Converts before taking the date: 23:30 on 7 March at UTC-5 is already 8 March in UTC.
    return instant.isValid() ? dayText(instant.toUTC().date()) : QString();
}

QList<QString> weekdayNames(WeekdayWidth width, const QLocale &locale)
{
    const QByteArray localeName = icuLocaleName(locale);
    UErrorCode status = U_ZERO_ERROR;
    // Naming the calendar fixes the week to Gregorian day names, even for a locale whose default
    // calendar is another one.
    icu::DateFormatSymbols symbols(icu::Locale(localeName.constData()), "gregorian", status);
    QList<QString> names;
    if (U_FAILURE(status))
        return names;
    const auto icuWidth = width == WeekdayWidth::veryShort     ? icu::DateFormatSymbols::NARROW
                          : width == WeekdayWidth::abbreviated ? icu::DateFormatSymbols::ABBREVIATED
                                                               : icu::DateFormatSymbols::WIDE;
    int32_t count = 0;
    // The standalone form is for a name used by itself, as in a column heading; some languages
    // inflect it differently inside a date. The array belongs to `symbols`, so the names are
    // copied out below.
    const icu::UnicodeString *days = symbols.getWeekdays(count, icu::DateFormatSymbols::STANDALONE, icuWidth);
    // ICU's array is indexed by UCAL_SUNDAY (1) ... UCAL_SATURDAY (7); entry 0 is empty.
    for (int32_t day = UCAL_SUNDAY; day <= UCAL_SATURDAY && day < count; ++day)
        names.append(qtText(days[day]));
    // The list starts with Sunday whatever the locale's first day of the week is, so index 0 is
    // Sunday and 6 is Saturday.
    return names;
}

} // namespace TarselMacCore::LocaleDateText
