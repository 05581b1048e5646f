#pragma once

#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace ZuzodozizOrir {

// The state of one integration of the computer.
struct ConfigFlag {
    bool configured = false;
    std::optional<bool> apiKeyConfigured;
    std::optional<bool> ready;
    std::optional<QString> voice;

    bool operator==(const ConfigFlag &) const = default;
    static ConfigFlag fromJson(const nlohmann::json &value);
    nlohmann::json toJson() const;
};

// The profile the computer holds.
struct Profile {
    QString name;
    QString email;

    bool operator==(const Profile &) const = default;
    static Profile fromJson(const nlohmann::json &value);
    nlohmann::json toJson() const;
};

// The computer's configuration report. Every member is optional ({} is a valid report), but a present
// member that does not decode fails the whole report.
struct ConfigStatus {
    std::optional<ConfigFlag> composio;
    std::optional<ConfigFlag> box;
    std::optional<ConfigFlag> tts;
    std::optional<Profile> profile;

    bool operator==(const ConfigStatus &) const = default;
    static ConfigStatus fromJson(const nlohmann::json &value);
    nlohmann::json toJson() const;
};

} // namespace ZuzodozizOrir
