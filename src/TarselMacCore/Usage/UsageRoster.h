#pragma once

#include "TarselMacCore/Usage/TaskUsage.h"

#include <QHash>
#include <QList>
#include <QString>

namespace TarselMacCore {

// What the usage report needs of the teammate list (GET /api/bots?messages=0). Lossy: a bot or task that
// does not read is dropped and the rest kept in order; only a "bots" value that is not an array (or a body
// that is not an object) fails the reply.
struct UsageRoster {
    struct BotRow {
        struct ModelSelection {
            std::optional<QString> instanceId;
            bool operator==(const ModelSelection &) const = default;
        };
        struct TaskRow {
            std::optional<double> createdAt; // epoch milliseconds
            std::optional<TaskUsage> usage;
            bool operator==(const TaskRow &) const = default;
            // Missing or null fields are absent; a field of the wrong type drops the task.
            static TaskRow fromJson(const nlohmann::json &json);
        };

        QString id;
        QString name;
        std::optional<QString> color;
        std::optional<bool> hidden;
        std::optional<ModelSelection> modelSelection;
        // The tasks, after the teammate's own conversation ("usage" of the bot, dated by its "createdAt")
        // once that has turns.
        QList<TaskRow> tasks;

        bool operator==(const BotRow &) const = default;
        // Throws (the bot is dropped) without a text "id" and "name"; other fields fall back.
        static BotRow fromJson(const nlohmann::json &json);
    };

    QList<BotRow> bots;

    bool operator==(const UsageRoster &) const = default;
    static UsageRoster fromJson(const nlohmann::json &json);
};

enum class UsageBilling { metered, subscription };
std::optional<UsageBilling> usageBillingFromString(const QString &text);
QString toString(UsageBilling billing);

// What the usage report needs of the engine-instance list (GET /api/instances), read like UsageRoster.
struct UsageBillingRoster {
    struct Row {
        struct Snapshot {
            std::optional<UsageBilling> billing;
            bool operator==(const Snapshot &) const = default;
        };
        QString instanceId;
        std::optional<Snapshot> snapshot;
        bool operator==(const Row &) const = default;
        static Row fromJson(const nlohmann::json &json);
    };

    QList<Row> instances;

    bool operator==(const UsageBillingRoster &) const = default;
    static UsageBillingRoster fromJson(const nlohmann::json &json);

    // Instance id to billing, in list order: a later row with the same id wins.
    QHash<QString, UsageBilling> billingByInstance() const;
};

} // namespace TarselMacCore
