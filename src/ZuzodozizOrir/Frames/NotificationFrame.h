#pragma once

#include <QHash>
#include <QString>

#include <nlohmann/json.hpp>

namespace ZuzodozizOrir {

// A notification pushed by the server ("notify" frame). All six keys are required strings.
struct NotificationFrame {
    QString kind; // what it is about, as the server names it
    QString botId;
    QString botName;
    QString threadId;
    QString title;
    QString body;

    bool operator==(const NotificationFrame &) const = default;

    // The teammate waits on the user: kind exactly "approval" or "question".
    bool isBlocking() const { return kind == u"approval" || kind == u"question"; }

    static NotificationFrame fromJson(const nlohmann::json &json);
    nlohmann::json toJson() const;
};

size_t qHash(const NotificationFrame &notification, size_t seed = 0);

} // namespace ZuzodozizOrir
