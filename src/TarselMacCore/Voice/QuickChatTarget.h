#pragma once

#include <nlohmann/json_fwd.hpp>

#include <QList>
#include <QString>

#include <optional>

namespace ZuzodozizOrir {
struct Fleet;
}

namespace TarselMacCore {

// Where a Quick chat request goes: the hosted Tarsel Bot (a new board task) or one teammate's thread.
struct QuickChatTarget {
    // None for Tarsel Bot.
    struct Agent {
        QString botId;
        QString threadId;
        QString name;
        bool operator==(const Agent &) const = default;
    };
    std::optional<Agent> agent;

    bool operator==(const QuickChatTarget &) const = default;

    static QuickChatTarget tarselBot() { return {}; }
    static QuickChatTarget forAgent(QString botId, QString threadId, QString name)
    {
        return {Agent{std::move(botId), std::move(threadId), std::move(name)}};
    }

    bool isTarselBot() const { return !agent; }
    // "tarsel-bot", or "agent-" + the teammate's id.
    QString id() const;
    // "Tarsel Bot", or the teammate's name.
    QString name() const;

    // Tarsel Bot first, then every teammate not hidden, in the fleet's order. Rooms are no choice.
    static QList<QuickChatTarget> choices(const ZuzodozizOrir::Fleet &fleet);
};

size_t qHash(const QuickChatTarget &target, size_t seed = 0);

namespace QuickChatRequest {
inline constexpr int titleLength = 200;
// The body of a new board task run by `botId`: its title is the first non-blank line cut to 200 characters
// as people count them, "ask" the whole trimmed text. Nothing when the text is blank or the id empty.
std::optional<nlohmann::json> boardTaskBody(const QString &text, const QString &botId);
} // namespace QuickChatRequest

} // namespace TarselMacCore
