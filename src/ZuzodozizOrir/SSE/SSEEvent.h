#pragma once

#include <QString>

#include <optional>

namespace ZuzodozizOrir {

// One server-sent event: its last "id" (absent when it had none) and its "data" lines joined with "\n".
struct SSEEvent {
    std::optional<QString> id;
    QString data;

    bool operator==(const SSEEvent &) const = default;
};

} // namespace ZuzodozizOrir
