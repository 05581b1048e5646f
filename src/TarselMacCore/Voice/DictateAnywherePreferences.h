#pragma once

#include "TarselMacCore/Voice/SummonShortcut.h"

#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace TarselMacCore {

// Whether dictation into the app in front is on, and the global shortcut that starts it.
struct DictateAnywherePreferences {
    bool enabled = false;
    SummonShortcut shortcut = defaultShortcut();

    static constexpr const char *defaultsKey = "com.tarsel.TarselMac.dictateAnywhere";
    // Control-Option-Space (Super+Alt+Space here), apart from the summon default.
    static SummonShortcut defaultShortcut()
    {
        return {SummonShortcut::spaceKeyCode, SummonShortcut::control | SummonShortcut::option};
    }

    // Never fails: nothing stored, or a record that does not decode, is off with the default shortcut; a
    // stored shortcut that no voice shortcut may be (or that is the summon shortcut) becomes the default.
    static DictateAnywherePreferences decode(const std::optional<nlohmann::json> &stored,
                                             const SummonShortcut &summon);
    // Both keys are required.
    static DictateAnywherePreferences fromJson(const nlohmann::json &json);
    nlohmann::json toJson() const;

    bool operator==(const DictateAnywherePreferences &) const = default;
};

} // namespace TarselMacCore
