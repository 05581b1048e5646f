#pragma once

#include "ZuzodozizOrir/Models/Bot.h"

#include <nlohmann/json_fwd.hpp>

namespace ZuzodozizOrir {

// The reply to creating a teammate: {"bot": ...}.
struct CreatedBot {
    Bot bot;

    bool operator==(const CreatedBot &) const = default;
    static CreatedBot fromJson(const nlohmann::json &value);
    nlohmann::json toJson() const;
};

// The reply that returns a teammate after a change to its tasks: {"bot": ...}.
struct BotResponse {
    Bot bot;

    bool operator==(const BotResponse &) const = default;
    static BotResponse fromJson(const nlohmann::json &value);
    nlohmann::json toJson() const;
};

} // namespace ZuzodozizOrir
