#pragma once

#include <nlohmann/json_fwd.hpp>

namespace TarselMacCore {

// Whether this server requires the account's Drive before it stores chats, and whether that is met.
struct StorageGate {
    bool required = false;
    bool satisfied = false;

    bool operator==(const StorageGate &) const = default;

    static StorageGate fromJson(const nlohmann::json &json);
};

} // namespace TarselMacCore
