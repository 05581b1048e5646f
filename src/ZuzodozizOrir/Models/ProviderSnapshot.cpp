/*
 * Reads and writes a provider's state with its optional details, which are left out of the output
 * when absent.
 */
#include "ZuzodozizOrir/Models/ProviderSnapshot.h"

#include "ZuzodozizOrir/Json/JsonReaders.h"
#include "ZuzodozizOrir/Json/JsonWriters.h"

namespace ZuzodozizOrir {

ProviderSnapshot ProviderSnapshot::fromJson(const nlohmann::json &value)
{
    Json::expectObject(value);
    ProviderSnapshot snapshot;
    // Any text is accepted and kept; only isAvailable gives it meaning, so "Available" reads
    // without complaint yet counts as not available.
    snapshot.state = Json::required<QString>(value, "state");
    snapshot.reason = Json::optional<QString>(value, "reason");
    snapshot.authenticated = Json::optional<bool>(value, "authenticated");
    snapshot.version = Json::optional<QString>(value, "version");
    return snapshot;
}

nlohmann::json ProviderSnapshot::toJson() const
{
    nlohmann::json object = nlohmann::json::object();
    Json::put(object, "state", state);
    Json::putIfPresent(object, "reason", reason);
    // Absent means the server said nothing about sign-in, which differs from an explicit false.
    Json::putIfPresent(object, "authenticated", authenticated);
    Json::putIfPresent(object, "version", version);
    return object;
}

} // namespace ZuzodozizOrir
