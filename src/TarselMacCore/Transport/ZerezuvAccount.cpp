/*
 * Reads and writes a saved session as JSON and builds the cookie's header value. cookieHeader()
 * joins name and value as they stand, so cookieIsSendable() is the separate test for characters
 * that would break the header.
 */
#include "TarselMacCore/Transport/ZerezuvAccount.h"

#include "ZuzodozizOrir/Json/JsonReaders.h"
#include "ZuzodozizOrir/Json/JsonWriters.h"

#include <nlohmann/json.hpp>

namespace TarselMacCore {

namespace {

bool holdsHeaderBreak(const QString &text)
{
    return text.contains(u'\r') || text.contains(u'\n') || text.contains(QChar(u'\0'));
}

} // namespace

ZerezuvAccount ZerezuvAccount::fromJson(const nlohmann::json &json)
{
    using namespace ZuzodozizOrir::Json;
    expectObject(json);
    // The values fill the struct in the order of its fields. The first three are all QString, so
    // reordering the fields would swap them without a compile error.
    return {required<QString>(json, "origin"), required<QString>(json, "cookieName"),
            required<QString>(json, "cookieValue"), optional<QString>(json, "userID")};
}

nlohmann::json ZerezuvAccount::toJson() const
{
    using namespace ZuzodozizOrir::Json;
    nlohmann::json json = nlohmann::json::object();
    put(json, "origin", origin);
    put(json, "cookieName", cookieName);
    put(json, "cookieValue", cookieValue);
    putIfPresent(json, "userID", userID);
    return json;
}

QByteArray ZerezuvAccount::cookieHeader() const
{
    return cookieName.toUtf8() + '=' + cookieValue.toUtf8();
}

bool ZerezuvAccount::cookieIsSendable() const
{
    return !holdsHeaderBreak(cookieName) && !holdsHeaderBreak(cookieValue);
}

} // namespace TarselMacCore
