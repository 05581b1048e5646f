#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

namespace TarselMacCore {

// A new webhook being edited.
struct WebhookDraft {
    QString name;
    QString prompt;
    QString botId;

    bool operator==(const WebhookDraft &) const = default;

    // The first thing that keeps it from being created, as the user reads it.
    std::optional<QString> problem() const;
    // The six keys that create it: trimmed name and prompt, the teammate, "runOn" "agent", on, not pending.
    nlohmann::json createBody() const;
};

} // namespace TarselMacCore
