/*
 * Converts the one-field error body between JSON and its struct; "error" is required on reading,
 * so a body without it is refused.
 */
#include "ZuzodozizOrir/Models/APIErrorBody.h"

#include "ZuzodozizOrir/Json/JsonReaders.h"
#include "ZuzodozizOrir/Json/JsonWriters.h"

namespace ZuzodozizOrir {

APIErrorBody APIErrorBody::fromJson(const nlohmann::json &value)
{
    Json::expectObject(value);
    return APIErrorBody{Json::required<QString>(value, "error")};
}

nlohmann::json APIErrorBody::toJson() const
{
    nlohmann::json object = nlohmann::json::object();
    Json::put(object, "error", error);
    return object;
}

} // namespace ZuzodozizOrir
