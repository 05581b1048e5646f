#pragma once

#include <QHash>
#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace ZuzodozizOrir {

// One event of a teammate's live run ("runtime" frame): a piece of streamed output, or the end of a turn.
// Event types and stream kinds beyond the ones acted on are carried unchanged.
struct RuntimeEvent {
    QString type; // "content.delta", "turn.completed", "turn.failed", "turn.aborted", ...
    QString threadId;
    std::optional<QString> delta;      // a piece of streamed output
    std::optional<QString> streamKind; // "assistant_text", "reasoning_text", ...

    bool operator==(const RuntimeEvent &) const = default;

    static RuntimeEvent fromJson(const nlohmann::json &json);
    nlohmann::json toJson() const;
};

size_t qHash(const RuntimeEvent &event, size_t seed = 0);

} // namespace ZuzodozizOrir
