/*
 * Implements the calendar transport over the shared request core, with one GET per operation and
 * the reply decoded into agenda records.
 */
#pragma once

#include "TarselMacCore/Today/AgendaTransport.h"
#include "TarselMacCore/Transport/TransportCore.h"

namespace TarselMacCore {

// GET /api/calendar/status, /calendars and /day on the account's server.
class AgendaClient final : public AgendaTransport {
public:
    explicit AgendaClient(TransportCore core)
        : m_core(std::move(core))
    {
    }

    QCoro::Task<AgendaCalendarStatus> calendarStatus() const override;
    QCoro::Task<QList<AgendaCalendar>> calendars() const override;
    QCoro::Task<AgendaDay> calendarDay(QString calendarId, QString date, QString timeZone) const override;

private:
    // The client's only state, owned by value, so clients share no reference to it.
    TransportCore m_core;
};

} // namespace TarselMacCore
