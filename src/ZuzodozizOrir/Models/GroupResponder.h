#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

namespace ZuzodozizOrir {

// Who replies first to a message sent to a room. `kind` is kept as received (no value list, no fallback);
// `botId` names the teammate for kind "bot".
struct GroupResponder {
    QString kind;
    std::optional<QString> botId;

    bool operator==(const GroupResponder &) const = default;
    static GroupResponder fromJson(const nlohmann::json &value);
    nlohmann::json toJson() const;
};

} // namespace ZuzodozizOrir
