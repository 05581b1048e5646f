#pragma once

#include "TarselMacCore/Voice/SummonShortcut.h"

#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace TarselMacCore {

// The summon settings, stored whole as one JSON object.
struct SummonPreferences {
    bool enabled = true;
    SummonShortcut shortcut;
    bool sendOnRelease = false;
    bool tapOpensQuickChat = true;

    static constexpr const char *defaultsKey = "com.tarsel.TarselMac.summon";

    // Never fails: nothing stored, or a record that does not decode, gives the defaults; a stored shortcut
    // that is not valid is replaced by the default one and the switches are kept.
    static SummonPreferences decode(const std::optional<nlohmann::json> &stored);
    // "enabled" and "shortcut" are required, the two switches default to false and true.
    static SummonPreferences fromJson(const nlohmann::json &json);
    nlohmann::json toJson() const;

    bool operator==(const SummonPreferences &) const = default;
};

} // namespace TarselMacCore
