/*
 * Moves calendar enrollments, issued capabilities and their receipts between JSON and the structs,
 * and answers the small questions asked of them: is the enrollment open, is a code well formed, is
 * a capability still usable. A receipt is read from the outside in: the enrollment first, then the
 * optional capability, which carries its grant. Reading does not apply validCode or isUsableAt, so
 * a caller that depends on those rules has to ask for them after fromJson.
 */
#include "ZuzodozizOrir/Calls/CallCalendarEnrollment.h"

#include "ZuzodozizOrir/CompanionLink/CompanionIdentifiers.h"
#include "ZuzodozizOrir/Json/JsonReaders.h"
#include "ZuzodozizOrir/Json/JsonWriters.h"

#include <QDateTime>

namespace ZuzodozizOrir {

// Judges by the state alone: an enrollment whose expiresAt has passed still counts as open until a
// receipt brings another state.
bool CallCalendarEnrollment::isOpen() const
{
    return state == State::waiting || state == State::approving || state == State::ready;
}

bool CallCalendarEnrollment::validCode(QStringView code)
{
    // I, L, O and U are absent and case matters: "7K3M9QXZ" passes, while "7k3m9qxz" and
    // "7K3M9QXO" are refused.
    static const QString alphabet = QStringLiteral("0123456789ABCDEFGHJKMNPQRSTVWXYZ");
    // Checked first because the loop below would let an empty text through.
    if (code.size() != 8)
        return false;
    for (QChar c : code) {
        if (!alphabet.contains(c))
            return false;
    }
    return true;
}

CallCalendarEnrollment CallCalendarEnrollment::fromJson(const nlohmann::json &value)
{
    Json::expectObject(value);
    CallCalendarEnrollment enrollment;
    enrollment.id = Json::required<QString>(value, "id");
    enrollment.code = Json::optional<QString>(value, "code");
    enrollment.state = Json::required<State>(value, "state");
    enrollment.expiresAt = Json::required<double>(value, "expiresAt");
    enrollment.botId = Json::required<QString>(value, "botId");
    enrollment.threadId = Json::required<QString>(value, "threadId");
    enrollment.callId = Json::required<QString>(value, "callId");
    return enrollment;
}

nlohmann::json CallCalendarEnrollment::toJson() const
{
    nlohmann::json object = nlohmann::json::object();
    Json::put(object, "id", id);
    Json::putIfPresent(object, "code", code);
    Json::put(object, "state", state);
    Json::put(object, "expiresAt", expiresAt);
    Json::put(object, "botId", botId);
    Json::put(object, "threadId", threadId);
    Json::put(object, "callId", callId);
    return object;
}

CallCalendarIssued::Grant CallCalendarIssued::Grant::fromJson(const nlohmann::json &value)
{
    Json::expectObject(value);
    Grant grant;
    grant.id = Json::required<QString>(value, "id");
    grant.label = Json::required<QString>(value, "label");
    grant.calendarId = Json::required<QString>(value, "calendarId");
    grant.expiresAt = Json::required<double>(value, "expiresAt");
    return grant;
}

nlohmann::json CallCalendarIssued::Grant::toJson() const
{
    nlohmann::json object = nlohmann::json::object();
    Json::put(object, "id", id);
    Json::put(object, "label", label);
    Json::put(object, "calendarId", calendarId);
    Json::put(object, "expiresAt", expiresAt);
    return object;
}

bool CallCalendarIssued::validToken(QStringView text)
{
    return CompanionIdentifiers::validCapability(text);
}

bool CallCalendarIssued::isUsable() const
{
    // Today's milliseconds, around 1.7e12, are far below 2^53, so the conversion to double loses
    // nothing.
    return isUsableAt(double(QDateTime::currentMSecsSinceEpoch()));
}

bool CallCalendarIssued::isUsableAt(double nowMilliseconds) const
{
    // The end is exclusive: with expiresAt 1000 the grant is usable at 999 and lapsed at 1000. A
    // NaN on either side compares false and so counts as lapsed.
    return validToken(token) && nowMilliseconds < grant.expiresAt;
}

CallCalendarIssued CallCalendarIssued::fromJson(const nlohmann::json &value)
{
    Json::expectObject(value);
    CallCalendarIssued issued;
    issued.token = Json::required<QString>(value, "token");
    issued.grant = Json::required<Grant>(value, "grant");
    return issued;
}

nlohmann::json CallCalendarIssued::toJson() const
{
    nlohmann::json object = nlohmann::json::object();
    Json::put(object, "token", token);
    Json::put(object, "grant", grant);
    return object;
}

CallCalendarEnrollmentReceipt CallCalendarEnrollmentReceipt::fromJson(const nlohmann::json &value)
{
    Json::expectObject(value);
    CallCalendarEnrollmentReceipt receipt;
    receipt.enrollment = Json::required<CallCalendarEnrollment>(value, "enrollment");
    // Read independently of the enrollment's state; whoever takes the receipt has to match the
    // two.
    receipt.issued = Json::optional<CallCalendarIssued>(value, "issued");
    return receipt;
}

nlohmann::json CallCalendarEnrollmentReceipt::toJson() const
{
    nlohmann::json object = nlohmann::json::object();
    Json::put(object, "enrollment", enrollment);
    Json::putIfPresent(object, "issued", issued);
    return object;
}

} // namespace ZuzodozizOrir
