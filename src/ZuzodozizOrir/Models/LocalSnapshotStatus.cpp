/*
 * Flattens two nested parts of the snapshot reply, "runs" and "health", into one status; a part
 * that is missing or null leaves its fields at their defaults.
 */
#include "ZuzodozizOrir/Models/LocalSnapshotStatus.h"

#include "ZuzodozizOrir/Json/JsonReaders.h"

namespace ZuzodozizOrir {

LocalSnapshotStatus LocalSnapshotStatus::fromJson(const nlohmann::json &value)
{
    Json::expectObject(value);
    LocalSnapshotStatus status;
    if (const Json::Value *runs = Json::find(value, "runs"); runs && !runs->is_null()) {
        try {
            Json::expectObject(*runs);
            status.lastAttemptAt = Json::optional<double>(*runs, "lastAttemptAt");
            status.lastSuccessAt = Json::optional<double>(*runs, "lastSuccessAt");
            // A word outside the enumeration becomes unknown instead of failing the status.
            status.lastOutcome = Json::optionalWith(*runs, "lastOutcome", [](const Json::Value &v) {
                return fromString<LocalSnapshotOutcome>(Json::readString(v))
                    .value_or(LocalSnapshotOutcome::unknown);
            });
        } catch (const DecodingError &error) {
            // The readers above see only keys inside "runs", so the outer key is put in front here
            // to complete the error's path.
            throw error.prependingKey("runs");
        }
    }
    if (const Json::Value *health = Json::find(value, "health"); health && !health->is_null()) {
        try {
            Json::expectObject(*health);
            // Required within its part: a "health" object without verifiedAt fails the whole
            // status.
            status.lastVerifiedAt = Json::required<double>(*health, "verifiedAt");
        } catch (const DecodingError &error) {
            throw error.prependingKey("health");
        }
    }
    return status;
}

} // namespace ZuzodozizOrir
