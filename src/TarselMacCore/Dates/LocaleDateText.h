#pragma once

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QString>
#include <QStringView>
#include <QTimeZone>

#include <optional>

namespace TarselMacCore::LocaleDateText {

// Dates shown to the user, in a locale and a time zone given by the caller, through ICU's i18n library
// (CLDR patterns and relative-date words), never through printf or QLocale's own short patterns.
//
// A skeleton names the fields and their widths, not their order or punctuation: ICU's pattern generator
// picks the locale's own arrangement ("MMMdjm" is "Mar 4, 9:07 PM" in US English, "4. März, 21:07" in
// German). "j" is the locale's preferred hour (12-hour with its day-period marker where the locale uses
// one). Recent CLDR puts U+202F (narrow no-break space) before "AM"/"PM"; it is kept as ICU writes it.
//
// QLocale::C reads as US English. A zone ICU does not know reads as UTC. Formatters are cached per thread
// and per locale, skeleton and zone, so a list that formats a date per row does not rebuild them.

namespace Skeleton {
inline constexpr QStringView dayMonthTime = u"MMMdjm";       // day, abbreviated month, hour, minute
inline constexpr QStringView dayMonthYear = u"yMMMd";        // day, abbreviated month, year
inline constexpr QStringView weekdayMonthDay = u"MMMMEEEEd"; // full weekday, full month, day
} // namespace Skeleton

// The instant in `zone`, with the fields of `skeleton` arranged as `locale` arranges them.
// An invalid instant gives the empty text.
QString format(const QDateTime &instant, QStringView skeleton, const QLocale &locale = QLocale(),
               const QTimeZone &zone = QTimeZone::systemTimeZone());

// "Mar 4, 9:07 PM": abbreviated month, day, hour (with AM/PM where the locale uses it), minute.
QString dayMonthTime(const QDateTime &instant, const QLocale &locale = QLocale(),
                     const QTimeZone &zone = QTimeZone::systemTimeZone());
// "Tuesday, March 4": full weekday, full month and day, in the locale's order.
QString weekdayMonthDay(const QDateTime &instant, const QLocale &locale = QLocale(),
                        const QTimeZone &zone = QTimeZone::systemTimeZone());
// The locale's short time style ("9:07 PM", "21:07"): hour and minute, no date.
QString shortTime(const QDateTime &instant, const QLocale &locale = QLocale(),
                  const QTimeZone &zone = QTimeZone::systemTimeZone());
// A calendar day as "Mar 4, 2025" (abbreviated month, day, year in the locale's order). The day is shown
// as that same day whatever the user's zone: it is formatted at noon UTC in UTC.
QString calendarDay(const QDate &day, const QLocale &locale = QLocale());

// The age of `moment` as seen at `reference`, in words, with named presentation where the language has
// a name ("yesterday", "tomorrow", "last week", "now") and full unit words otherwise ("3 hours ago",
// "in 2 minutes"). The unit is the largest calendar unit (year, month, week, day, hour, minute, second)
// by which the two differ in `zone`, counted as whole units from `reference` towards `moment`.
QString relative(const QDateTime &moment, const QDateTime &reference, const QLocale &locale = QLocale(),
                 const QTimeZone &zone = QTimeZone::systemTimeZone());

// The Gregorian calendar's weekday names in `locale`, Sunday first (entry 0 is Sunday, 6 Saturday):
// very short ("M"), short ("Mon") or full ("Monday"), as stand-alone words.
enum class WeekdayWidth { veryShort, abbreviated, full };
QList<QString> weekdayNames(WeekdayWidth width, const QLocale &locale = QLocale());

// "yyyy-MM-dd" UTC days, read and written with fixed ASCII digits (no locale, no ICU): exactly four,
// two and two digits joined by "-", a day that exists in the Gregorian calendar.
std::optional<QDate> readDay(QStringView text);
QString dayText(const QDate &day);
// The UTC day of an instant, as "yyyy-MM-dd".
QString utcDayText(const QDateTime &instant);

} // namespace TarselMacCore::LocaleDateText
