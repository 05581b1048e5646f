/*
 * Decodes the stream's change ping strictly and hashes it over the same fields that equality
 * compares. Version and type are checked before the rest, and a refusal leaves as an exception, so
 * a caller never gets a half-filled ping.
 */
#include "ZuzodozizOrir/Accounts/AccountChangePing.h"

#include "ZuzodozizOrir/Json/JsonReaders.h"

#include <QHashFunctions>

namespace ZuzodozizOrir {

AccountChangePing AccountChangePing::fromJson(const nlohmann::json &json)
{
    Json::expectObject(json);
    const QString schemaVersion = Json::required<QString>(json, "schemaVersion");
    const QString type = Json::required<QString>(json, "type");
    if (schemaVersion != u"0.1" || type != u"change-ping")
        throw DecodingError::dataCorrupted(QStringLiteral("not a change-ping this build reads"));

    AccountChangePing ping;
    ping.scope = Json::required<QString>(json, "scope");
    ping.id = Json::optional<QString>(json, "id");
    ping.fromDeviceId = Json::required<QString>(json, "fromDeviceId");
    ping.at = Json::required<QString>(json, "at");
    // An empty id or at is let through: botFileID() already treats an empty id like an absent one.
    if (ping.scope.isEmpty() || ping.fromDeviceId.isEmpty())
        throw DecodingError::dataCorrupted(QStringLiteral("empty required field"));
    return ping;
}

size_t qHash(const AccountChangePing &ping, size_t seed)
{
    return qHashMulti(seed, ping.scope, ping.id.has_value(), ping.id.value_or(QString()), ping.fromDeviceId,
                      ping.at);
}

} // namespace ZuzodozizOrir
