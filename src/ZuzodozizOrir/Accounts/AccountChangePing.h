#pragma once

#include <QHash>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

namespace ZuzodozizOrir {

// "Something in the account changed on another device": carried by the "account.change" stream frame.
// Read strictly and only read; a ping of another schema version or type is refused.
struct AccountChangePing {
    QString scope;
    std::optional<QString> id;
    QString fromDeviceId;
    QString at;

    bool operator==(const AccountChangePing &) const = default;

    // The bot roster index changed.
    bool concernsBotIndex() const { return scope == u"bot-index"; }
    // The teammate whose files changed: the id of a "bot" ping when it has one that is not empty.
    std::optional<QString> botFileID() const
    {
        if (scope != u"bot" || !id || id->isEmpty())
            return std::nullopt;
        return id;
    }

    // Throws DecodingError: "not a change-ping this build reads" for another "schemaVersion" or "type",
    // "empty required field" for an empty "scope" or "fromDeviceId".
    static AccountChangePing fromJson(const nlohmann::json &json);
};

size_t qHash(const AccountChangePing &ping, size_t seed = 0);

} // namespace ZuzodozizOrir
