#pragma once

#include <QList>
#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace TarselMacCore {

// The replies of the server's read-only calendar. Decoded strictly: a missing, null or mistyped required
// key refuses the whole reply; keys a record does not name are ignored.

// Whether the server can read a calendar for this account.
struct AgendaCalendarStatus {
    bool configured = false; // the server offers calendars at all
    bool connected = false;  // this account's calendar is connected
    std::optional<bool> requiresSignIn;

    bool operator==(const AgendaCalendarStatus &) const = default;

    // Configured, connected and not waiting for a sign-in.
    bool isReadable() const;
    // The sentence that says where the calendar stands.
    QString line() const;

    static AgendaCalendarStatus fromJson(const nlohmann::json &value);
    nlohmann::json toJson() const;
};

struct AgendaCalendar {
    QString id; // sent back in the day's request
    QString summary;
    QString timeZone;
    bool primary = false;

    bool operator==(const AgendaCalendar &) const = default;

    static AgendaCalendar fromJson(const nlohmann::json &value);
    nlohmann::json toJson() const;
};

// The calendar list's reply: {"calendars": [...]}.
QList<AgendaCalendar> agendaCalendarsFromJson(const nlohmann::json &value);

struct AgendaEvent {
    QString id;
    QString summary;
    QString start; // an internet date-time for a timed event, as the server wrote it
    QString end;
    bool allDay = false;
    bool busy = false;

    bool operator==(const AgendaEvent &) const = default;

    static AgendaEvent fromJson(const nlohmann::json &value);
    nlohmann::json toJson() const;
};

// One calendar's events on one day, with what the server answered for (compared with what was asked).
struct AgendaDay {
    QString calendarId;
    QString date; // "yyyy-MM-dd"
    QString timeZone;
    bool complete = false; // the server read the whole day
    QList<AgendaEvent> events;

    bool operator==(const AgendaDay &) const = default;

    static AgendaDay fromJson(const nlohmann::json &value);
    nlohmann::json toJson() const;
};

} // namespace TarselMacCore
