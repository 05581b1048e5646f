#pragma once

#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace TarselMacCore {

// The server's answer to an approval response. `ok` false is an answer, not a failure.
struct ApprovalOutcome {
    bool ok = false;
    std::optional<QString> outcome; // "allowed-once", "rejected", "answered", "unavailable" ...

    bool operator==(const ApprovalOutcome &) const = default;

    // "ok" required; "outcome" optional (absent or null: none); other keys ignored.
    static ApprovalOutcome fromJson(const nlohmann::json &json);
};

} // namespace TarselMacCore
