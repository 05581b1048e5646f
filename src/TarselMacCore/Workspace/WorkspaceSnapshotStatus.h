#pragma once

#include <nlohmann/json.hpp>

#include <QString>

#include <optional>

namespace TarselMacCore {

// The nightly snapshot policy, the snapshot store, the last verification and the last runs. Times are
// milliseconds since 1970-01-01 UTC.
struct WorkspaceSnapshotStatus {
    struct Retention {
        qint64 recent = 0;
        qint64 daily = 0;
        qint64 weekly = 0;
        qint64 monthly = 0;
        bool operator==(const Retention &) const = default;
    };
    struct Policy {
        bool nightlyEnabled = false;
        Retention retention;
        bool operator==(const Policy &) const = default;
    };
    struct Store {
        QString status; // "available" when usable
        bool hasPassphrase = false;
        bool operator==(const Store &) const = default;
    };
    struct Health {
        double verifiedAt = 0;
        bool operator==(const Health &) const = default;
    };
    struct Runs {
        std::optional<double> lastAttemptAt;
        std::optional<double> lastSuccessAt;
        std::optional<QString> lastOutcome;
        qint64 consecutiveFailures = 0;
        bool operator==(const Runs &) const = default;
    };

    Policy policy;
    Store store;
    bool driveConnected = false;
    std::optional<Health> health; // none before the first verification
    Runs runs;
    double nextNightlyAt = 0;

    bool operator==(const WorkspaceSnapshotStatus &) const = default;
    static WorkspaceSnapshotStatus fromJson(const nlohmann::json &json);
};

} // namespace TarselMacCore
