#pragma once

#include "ZuzodozizOrir/Models/StorageDestination.h"

#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace ZuzodozizOrir {

// The companion service's own receipt of its last backup and conversation sync
// (GET /api/workspace/companion/status). Every key is optional.
struct CompanionReceipt {
    struct Backup {
        std::optional<double> lastAttemptAt;
        std::optional<double> lastSuccessAt;
        std::optional<double> lastVerifiedAt;
        std::optional<QString> lastOutcome;
        bool operator==(const Backup &) const = default;
        static Backup fromJson(const nlohmann::json &value);
        nlohmann::json toJson() const;
    };
    struct ConversationSync {
        std::optional<double> lastPushAt;
        std::optional<double> lastPullAt;
        std::optional<QString> lastOutcome;
        bool operator==(const ConversationSync &) const = default;
        static ConversationSync fromJson(const nlohmann::json &value);
        nlohmann::json toJson() const;
    };

    std::optional<int> version;
    std::optional<QString> storageDestination;
    std::optional<Backup> backup;
    std::optional<ConversationSync> conversationSync;

    bool operator==(const CompanionReceipt &) const = default;
    static CompanionReceipt fromJson(const nlohmann::json &value);
    // Present keys only.
    nlohmann::json toJson() const;

    // The wire word ("computer", "google-drive-computer", ...) exactly; any other text, the enumeration's
    // own raw values included, is none.
    std::optional<StorageDestination> destination() const;
};

} // namespace ZuzodozizOrir
