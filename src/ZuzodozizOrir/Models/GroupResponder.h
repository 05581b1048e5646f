#pragma once

#include "ZuzodozizOrir/Text/CanonicalEquality.h"
#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace ZuzodozizOrir {

// Who replies first to a message sent to a room. `kind` is kept as received (no value list, no fallback);
// `botId` names the teammate for kind "bot".
struct GroupResponder {
    QString kind;
    std::optional<QString> botId;

    ZUZODOZIZORIR_CANONICAL_FIELDS(kind, botId)
    ZUZODOZIZORIR_CANONICAL_EQUALITY(GroupResponder)
    static GroupResponder fromJson(const nlohmann::json &value);
    nlohmann::json toJson() const;
};

} // namespace ZuzodozizOrir
