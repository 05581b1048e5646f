#pragma once

#include <nlohmann/json.hpp>

#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace TarselMacCore {

// One Zinda device enrolled to the account. Times are milliseconds since 1970-01-01 UTC.
struct ZindaDevice {
    QUuid id;
    QString name;
    QString hostKind; // the kind of host it was enrolled through, in the server's words
    QString hostId;
    QString publicKeyFingerprint;
    QList<QString> capabilities; // such as "status.read"; may be empty
    double createdAt = 0;
    double lastSeenAt = 0;
    std::optional<double> revokedAt; // none while the device is enrolled

    bool operator==(const ZindaDevice &) const = default;

    static ZindaDevice fromJson(const nlohmann::json &json);
};

} // namespace TarselMacCore
