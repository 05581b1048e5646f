#pragma once

#include "TarselMacCore/Today/AgendaRecords.h"

#include <QCoro/QCoroTask>

namespace TarselMacCore {

// The server's read-only calendar, as the Today page's calendar model reads it. Each operation throws the
// server client's errors.
class AgendaTransport {
public:
    virtual ~AgendaTransport() = default;
    virtual QCoro::Task<AgendaCalendarStatus> calendarStatus() const = 0;
    virtual QCoro::Task<QList<AgendaCalendar>> calendars() const = 0;
    // The three texts go to the server as given; its reply says what it answered for.
    virtual QCoro::Task<AgendaDay> calendarDay(QString calendarId, QString date, QString timeZone) const = 0;
};

} // namespace TarselMacCore
