#pragma once

#include <QString>

#include <optional>

namespace ZuzodozizOrir {

// The verified outcome of one composer send.
struct ComposerAcknowledgment {
    QString threadId;
    std::optional<QString> messageId;
    bool queued = false;

    bool operator==(const ComposerAcknowledgment &) const = default;
};

} // namespace ZuzodozizOrir
