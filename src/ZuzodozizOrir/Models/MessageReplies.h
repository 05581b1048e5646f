#pragma once

#include "ZuzodozizOrir/Models/Message.h"

#include <QString>

#include <nlohmann/json_fwd.hpp>

namespace ZuzodozizOrir {

// The server's reply that returns one updated message (a reaction toggle, for one).
struct MessageResponse {
    Message message;

    bool operator==(const MessageResponse &) const = default;
    static MessageResponse fromJson(const nlohmann::json &value);
    nlohmann::json toJson() const;
};

// The server's reply to switching a teammate's active branch.
struct ActiveBranchResponse {
    QString activeLeafId;

    bool operator==(const ActiveBranchResponse &) const = default;
    static ActiveBranchResponse fromJson(const nlohmann::json &value);
    nlohmann::json toJson() const;
};

} // namespace ZuzodozizOrir
