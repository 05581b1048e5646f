#pragma once

#include "ZuzodozizOrir/Text/CanonicalEquality.h"
#include <QHash>
#include <QString>

#include <nlohmann/json_fwd.hpp>

namespace ZuzodozizOrir {

// A notification pushed by the server ("notify" frame). All six keys are required strings.
struct NotificationFrame {
    QString kind; // what it is about, as the server names it
    QString botId;
    QString botName;
    QString threadId;
    QString title;
    QString body;

    ZUZODOZIZORIR_CANONICAL_FIELDS(kind, botId, botName, threadId, title, body)
    ZUZODOZIZORIR_CANONICAL_EQUALITY(NotificationFrame)

    // The teammate waits on the user: kind exactly "approval" or "question".
    bool isBlocking() const { return kind == u"approval" || kind == u"question"; }

    static NotificationFrame fromJson(const nlohmann::json &json);
    nlohmann::json toJson() const;
};

} // namespace ZuzodozizOrir
