/*
 * Decodes the configuration report from the top down: ConfigStatus reads three optional ConfigFlag
 * members and one optional Profile, and each of those enforces its own required keys. The writers
 * reverse this and leave out empty optionals.
 */
#include "ZuzodozizOrir/Models/ConfigStatus.h"

#include "ZuzodozizOrir/Json/JsonReaders.h"
#include "ZuzodozizOrir/Json/JsonWriters.h"

namespace ZuzodozizOrir {

ConfigFlag ConfigFlag::fromJson(const nlohmann::json &value)
{
    Json::expectObject(value);
    ConfigFlag flag;
    // The one key a flag cannot do without: {"ready": true} alone is refused.
    flag.configured = Json::required<bool>(value, "configured");
    flag.apiKeyConfigured = Json::optional<bool>(value, "apiKeyConfigured");
    flag.ready = Json::optional<bool>(value, "ready");
    flag.voice = Json::optional<QString>(value, "voice");
    return flag;
}

nlohmann::json ConfigFlag::toJson() const
{
    nlohmann::json object = nlohmann::json::object();
    Json::put(object, "configured", configured);
    Json::putIfPresent(object, "apiKeyConfigured", apiKeyConfigured);
    Json::putIfPresent(object, "ready", ready);
    Json::putIfPresent(object, "voice", voice);
    return object;
}

Profile Profile::fromJson(const nlohmann::json &value)
{
    Json::expectObject(value);
    // A profile that is present needs both keys. Both are QString and filled by position, so name
    // has to stay first.
    return Profile{Json::required<QString>(value, "name"), Json::required<QString>(value, "email")};
}

nlohmann::json Profile::toJson() const
{
    nlohmann::json object = nlohmann::json::object();
    Json::put(object, "name", name);
    Json::put(object, "email", email);
    return object;
}

ConfigStatus ConfigStatus::fromJson(const nlohmann::json &value)
{
    Json::expectObject(value);
    ConfigStatus status;
    // No entry leaves the member empty, which is not the same as an entry with configured set to
    // false; callers have to tell the two apart.
    status.composio = Json::optional<ConfigFlag>(value, "composio");
    status.box = Json::optional<ConfigFlag>(value, "box");
    status.tts = Json::optional<ConfigFlag>(value, "tts");
    status.profile = Json::optional<Profile>(value, "profile");
    return status;
}

nlohmann::json ConfigStatus::toJson() const
{
    nlohmann::json object = nlohmann::json::object();
    Json::putIfPresent(object, "composio", composio);
    Json::putIfPresent(object, "box", box);
    Json::putIfPresent(object, "tts", tts);
    Json::putIfPresent(object, "profile", profile);
    return object;
}

} // namespace ZuzodozizOrir
