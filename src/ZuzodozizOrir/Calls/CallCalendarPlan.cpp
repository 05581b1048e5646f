/*
 * Translates the day-plan request and the computer's draft to and from JSON, key by key and
 * without interpreting dates, time zones or working hours. Commitments nest inside the request and
 * share one rule for minutes, which is stricter than for the text fields: a fraction is refused
 * instead of rounded.
 */
#include "ZuzodozizOrir/Calls/CallCalendarPlan.h"

#include "ZuzodozizOrir/Json/JsonReaders.h"
#include "ZuzodozizOrir/Json/JsonWriters.h"

namespace ZuzodozizOrir {

namespace {

// "minutes" is a JSON integer: 30 and 30.0 read alike, 30.5 is refused.
qint64 readMinutes(const nlohmann::json &value)
{
    return Json::readInteger(value, Json::IntegerForm::integralValue);
}

} // namespace

CallCalendarPlanRequest::Commitment CallCalendarPlanRequest::Commitment::fromJson(const nlohmann::json &value)
{
    Json::expectObject(value);
    Commitment commitment;
    commitment.title = Json::required<QString>(value, "title");
    // Goes through readMinutes so that the whole-number rule holds here: 45.0 is stored as 45 and
    // written back by toJson as the integer 45.
    commitment.minutes = Json::requiredWith(value, "minutes", readMinutes);
    return commitment;
}

nlohmann::json CallCalendarPlanRequest::Commitment::toJson() const
{
    nlohmann::json object = nlohmann::json::object();
    Json::put(object, "title", title);
    Json::put(object, "minutes", minutes);
    return object;
}

CallCalendarPlanRequest CallCalendarPlanRequest::fromJson(const nlohmann::json &value)
{
    Json::expectObject(value);
    CallCalendarPlanRequest request;
    request.date = Json::required<QString>(value, "date");
    request.timeZone = Json::required<QString>(value, "timeZone");
    request.workStart = Json::required<QString>(value, "workStart");
    request.workEnd = Json::required<QString>(value, "workEnd");
    request.commitments = Json::required<QList<Commitment>>(value, "commitments");
    return request;
}

nlohmann::json CallCalendarPlanRequest::toJson() const
{
    nlohmann::json object = nlohmann::json::object();
    Json::put(object, "date", date);
    Json::put(object, "timeZone", timeZone);
    Json::put(object, "workStart", workStart);
    Json::put(object, "workEnd", workEnd);
    // Starts as an explicit array because a default json value is null: a request without
    // commitments then sends [] and not null.
    nlohmann::json list = nlohmann::json::array();
    for (const Commitment &commitment : commitments)
        list.push_back(commitment.toJson());
    // The list is moved to spare a copy and must not be used after this.
    object["commitments"] = std::move(list);
    return object;
}

// Does not compare the draft with the request or the grant. It keeps calendarId, date and timeZone
// so that the caller can check that the plan belongs to what was asked.
CallCalendarPlanDraft CallCalendarPlanDraft::fromJson(const nlohmann::json &value)
{
    Json::expectObject(value);
    CallCalendarPlanDraft draft;
    draft.draft = Json::required<QString>(value, "draft");
    draft.date = Json::required<QString>(value, "date");
    draft.timeZone = Json::required<QString>(value, "timeZone");
    draft.calendarId = Json::required<QString>(value, "calendarId");
    return draft;
}

nlohmann::json CallCalendarPlanDraft::toJson() const
{
    nlohmann::json object = nlohmann::json::object();
    Json::put(object, "draft", draft);
    Json::put(object, "date", date);
    Json::put(object, "timeZone", timeZone);
    Json::put(object, "calendarId", calendarId);
    return object;
}

} // namespace ZuzodozizOrir
