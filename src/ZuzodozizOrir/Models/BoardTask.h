#pragma once

#include <QList>
#include <QString>

#include <nlohmann/json_fwd.hpp>

namespace ZuzodozizOrir {

// One entry of the task board. Every field is required; `source` and `status` stay as the server sends
// them.
struct BoardTask {
    // One checklist item.
    struct Step {
        QString text;
        bool done = false;

        bool operator==(const Step &) const = default;
        static Step fromJson(const nlohmann::json &value);
        nlohmann::json toJson() const;
    };

    QString id;
    QString botId;
    QString title;
    QString source;
    QString status;
    QList<Step> steps;
    QList<QString> artifacts;
    qint64 sendBacks = 0; // how many times the entry was sent back (a whole number)
    double createdAt = 0;
    double updatedAt = 0;

    bool operator==(const BoardTask &) const = default;
    static BoardTask fromJson(const nlohmann::json &value);
    nlohmann::json toJson() const;
};

} // namespace ZuzodozizOrir
