#pragma once

#include "TarselMacCore/Today/AgendaRecords.h"

#include <QDateTime>
#include <QLocale>
#include <QTimeZone>

#include <optional>

namespace TarselMacCore::AgendaRules {

// The calendar to show: the first primary one, else the first; none for an empty list.
std::optional<AgendaCalendar> pick(const QList<AgendaCalendar> &calendars);

// The day of `instant` in `zone` as "yyyy-MM-dd" (four, two and two digits, zero-padded; a day that cannot
// be read gives "0000-00-00").
QString dateString(const QDateTime &instant, const QTimeZone &zone);

// Whether a day's reply is the complete day that was asked for: calendar, date and zone compared as exact
// text, so a server that answers for another day or zone is never shown as today.
bool accepts(const AgendaDay &day, const QString &calendarId, const QString &date, const QString &timeZone);

// "All day"; else the start and end as the locale's short times in `zone`, joined by " – "; when either is
// not an internet date-time, the start exactly as received.
QString timeLine(const AgendaEvent &event, const QTimeZone &zone, const QLocale &locale = QLocale());

} // namespace TarselMacCore::AgendaRules
