#include "TarselMacCore/Today/AgendaClient.h"

namespace TarselMacCore {

// Each request is built before the send starts (a URL that cannot be formed throws at once), and the send
// holds its own copy of the core, so nothing reads `this` after a suspension.

QCoro::Task<AgendaCalendarStatus> AgendaClient::calendarStatus() const
{
    return m_core.send<AgendaCalendarStatus>(m_core.request("GET", QStringLiteral("/api/calendar/status")));
}

QCoro::Task<QList<AgendaCalendar>> AgendaClient::calendars() const
{
    return m_core.send<QList<AgendaCalendar>>(
        m_core.request("GET", QStringLiteral("/api/calendar/calendars")), &agendaCalendarsFromJson);
}

QCoro::Task<AgendaDay> AgendaClient::calendarDay(QString calendarId, QString date, QString timeZone) const
{
    const TransportCore::Query items{
        {QStringLiteral("calendarId"), calendarId},
        {QStringLiteral("date"), date},
        {QStringLiteral("timeZone"), timeZone},
    };
    return m_core.send<AgendaDay>(m_core.request("GET", QStringLiteral("/api/calendar/day"), items));
}

} // namespace TarselMacCore
