#pragma once

#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace TarselMacCore {

// What the bridge program reports of itself in every answer of its control API.
struct ComputerBridgeState {
    bool paired = false;
    std::optional<QString> computerId;
    std::optional<QString> label;
    std::optional<QString> cloudUrl;
    bool fullAccess = false;
    bool connected = false;
    bool browserOpen = false;
    // The person is driving this computer; agents wait.
    bool userControlling = false;
    // An agent is using this computer now.
    bool agentActive = false;
    std::optional<QString> error;

    // Lenient field by field: a missing or mistyped field reads as false or absent. Only a top level that is
    // not an object fails (DecodingError).
    static ComputerBridgeState fromJson(const nlohmann::json &json);
    // The six Booleans always, each text only when present.
    nlohmann::json toJson() const;

    bool operator==(const ComputerBridgeState &) const = default;
};

} // namespace TarselMacCore
