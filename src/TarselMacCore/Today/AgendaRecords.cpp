/*
 * Converts the calendar replies between JSON and records, and puts the connection status into
 * words. Each reader insists on an object before it reads keys, and the matching writer uses the
 * same keys, so a key renamed in one must be renamed in the other. Readers check shape only;
 * whether a status is usable or a day is the one asked for is decided afterwards.
 */
#include "TarselMacCore/Today/AgendaRecords.h"

#include "ZuzodozizOrir/Json/JsonReaders.h"
#include "ZuzodozizOrir/Json/JsonWriters.h"

namespace TarselMacCore {

namespace Json = ZuzodozizOrir::Json;

// A pending sign-in overrides the other two flags: configured and connected with requiresSignIn
// true is still not readable. An absent requiresSignIn counts as false.
bool AgendaCalendarStatus::isReadable() const
{
    return configured && connected && !requiresSignIn.value_or(false);
}

QString AgendaCalendarStatus::line() const
{
    // The sign-in test must stay first. It makes the "connected" sentence appear exactly when
    // isReadable is true; tested later, an account waiting for sign-in would be called connected.
    if (requiresSignIn.value_or(false))
        return QStringLiteral("Sign in to connect your personal Calendar.");
    if (configured && connected)
        return QStringLiteral("Calendar connected · read-only");
    if (configured)
        return QStringLiteral("Calendar not connected");
    // Reached whenever configured is false and no sign-in is asked for, even if connected is true.
    return QStringLiteral("Calendar is unavailable on this server.");
}

AgendaCalendarStatus AgendaCalendarStatus::fromJson(const nlohmann::json &value)
{
    Json::expectObject(value);
    AgendaCalendarStatus status;
    status.configured = Json::required<bool>(value, "configured");
    status.connected = Json::required<bool>(value, "connected");
    // Kept as an optional instead of defaulting to false, so toJson can tell "not sent" from "sent
    // as false".
    status.requiresSignIn = Json::optional<bool>(value, "requiresSignIn");
    return status;
}

nlohmann::json AgendaCalendarStatus::toJson() const
{
    nlohmann::json object = nlohmann::json::object();
    Json::put(object, "configured", configured);
    Json::put(object, "connected", connected);
    // An absent value leaves the key out, so writing a decoded status does not add a key the
    // server never sent.
    Json::putIfPresent(object, "requiresSignIn", requiresSignIn);
    return object;
}

AgendaCalendar AgendaCalendar::fromJson(const nlohmann::json &value)
{
    Json::expectObject(value);
    AgendaCalendar calendar;
    calendar.id = Json::required<QString>(value, "id");
    calendar.summary = Json::required<QString>(value, "summary");
    calendar.timeZone = Json::required<QString>(value, "timeZone");
    calendar.primary = Json::required<bool>(value, "primary");
    return calendar;
}

nlohmann::json AgendaCalendar::toJson() const
{
    nlohmann::json object = nlohmann::json::object();
    Json::put(object, "id", id);
    Json::put(object, "summary", summary);
    Json::put(object, "timeZone", timeZone);
    Json::put(object, "primary", primary);
    return object;
}

// The list arrives wrapped in an object, so a bare array is refused. AgendaClient::calendars
// passes this function to send as the reader for its reply.
QList<AgendaCalendar> agendaCalendarsFromJson(const nlohmann::json &value)
{
    Json::expectObject(value);
    return Json::required<QList<AgendaCalendar>>(value, "calendars");
}

// Start and end stay as text here. AgendaRules::timeLine parses them later and can fall back to
// the received start, so an odd time does not cost the whole reply.
AgendaEvent AgendaEvent::fromJson(const nlohmann::json &value)
{
    Json::expectObject(value);
    AgendaEvent event;
    event.id = Json::required<QString>(value, "id");
    event.summary = Json::required<QString>(value, "summary");
    event.start = Json::required<QString>(value, "start");
    event.end = Json::required<QString>(value, "end");
    event.allDay = Json::required<bool>(value, "allDay");
    event.busy = Json::required<bool>(value, "busy");
    return event;
}

nlohmann::json AgendaEvent::toJson() const
{
    nlohmann::json object = nlohmann::json::object();
    Json::put(object, "id", id);
    Json::put(object, "summary", summary);
    Json::put(object, "start", start);
    Json::put(object, "end", end);
    Json::put(object, "allDay", allDay);
    Json::put(object, "busy", busy);
    return object;
}

// The calendar id, date and zone are kept exactly as received because AgendaRules::accepts
// compares them with the request as text. A day with complete false still decodes; it is accepts
// that turns it down.
AgendaDay AgendaDay::fromJson(const nlohmann::json &value)
{
    Json::expectObject(value);
    AgendaDay day;
    day.calendarId = Json::required<QString>(value, "calendarId");
    day.date = Json::required<QString>(value, "date");
    day.timeZone = Json::required<QString>(value, "timeZone");
    day.complete = Json::required<bool>(value, "complete");
    day.events = Json::required<QList<AgendaEvent>>(value, "events");
    return day;
}

nlohmann::json AgendaDay::toJson() const
{
    nlohmann::json object = nlohmann::json::object();
    Json::put(object, "calendarId", calendarId);
    Json::put(object, "date", date);
    Json::put(object, "timeZone", timeZone);
    Json::put(object, "complete", complete);
    Json::put(object, "events", events);
    return object;
}

} // namespace TarselMacCore
