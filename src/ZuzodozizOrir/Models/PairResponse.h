#pragma once

#include <QString>

#include <nlohmann/json_fwd.hpp>

namespace ZuzodozizOrir {

// A device paired with the computer; `id` is its identity. Times are the computer's, not interpreted.
struct PairedDevice {
    QString id;
    QString name;
    double createdAt = 0;
    double lastSeenAt = 0;

    bool operator==(const PairedDevice &) const = default;
    static PairedDevice fromJson(const nlohmann::json &value);
    nlohmann::json toJson() const;
};

// The answer to a pairing request: the new device's credential, its record and the computer's name.
// `token` is a secret: keep it out of logs and error texts.
struct PairResponse {
    QString token;
    PairedDevice device;
    QString serverName;

    static PairResponse fromJson(const nlohmann::json &value);
    nlohmann::json toJson() const;
};

} // namespace ZuzodozizOrir
