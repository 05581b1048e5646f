/*
 * Holds the stateless decisions of the calendar page: which calendar to show, which day to ask
 * for, whether the reply matches, and how an event's time reads. The text from dateString goes
 * into the request and is then the date accepts expects back, so its format must stay the one the
 * server echoes.
 */
#include "TarselMacCore/Today/AgendaRules.h"

#include "TarselMacCore/Dates/LocaleDateText.h"
#include "ZuzodozizOrir/Time/Rfc3339.h"

namespace TarselMacCore::AgendaRules {

std::optional<AgendaCalendar> pick(const QList<AgendaCalendar> &calendars)
{
    for (const AgendaCalendar &calendar : calendars) {
        if (calendar.primary)
            return calendar;
    }
    if (calendars.isEmpty())
        return std::nullopt;
    return calendars.first();
}

QString dateString(const QDateTime &instant, const QTimeZone &zone)
{
    // The zone is applied before the date is taken: 23:30 UTC on 1 May is already 2 May in a zone
    // two hours ahead.
    const QDate day = instant.isValid() ? instant.toTimeZone(zone).date() : QDate();
    const auto digits = [](int value, int width) {
        // A plain %1 ignores the locale, so 7 at width 2 gives "07" in ASCII digits everywhere.
        return QStringLiteral("%1").arg(value, width, 10, QChar(u'0'));
    };
    if (!day.isValid())
        return QStringLiteral("0000-00-00");
    return digits(day.year(), 4) + u'-' + digits(day.month(), 2) + u'-' + digits(day.day(), 2);
}

bool accepts(const AgendaDay &day, const QString &calendarId, const QString &date, const QString &timeZone)
{
    return day.complete && day.calendarId == calendarId && day.date == date && day.timeZone == timeZone;
}

QString timeLine(const AgendaEvent &event, const QTimeZone &zone, const QLocale &locale)
{
    if (event.allDay)
        return QStringLiteral("All day");
    const std::optional<QDateTime> start = ZuzodozizOrir::Rfc3339::parse(event.start);
    const std::optional<QDateTime> end = ZuzodozizOrir::Rfc3339::parse(event.end);
    if (!start || !end)
        return event.start;
    return LocaleDateText::shortTime(*start, locale, zone) + QStringLiteral(" – ") +
           LocaleDateText::shortTime(*end, locale, zone);
}

} // namespace TarselMacCore::AgendaRules
