/*
 * Converts the dictate-anywhere settings to and from JSON. fromJson is strict and throws on bad
 * input; decode wraps it for stored data, falling back to defaults and checking the shortcut
 * against the summon one.
 */
#include "TarselMacCore/Voice/DictateAnywherePreferences.h"

#include "TarselMacCore/Voice/VoiceRules.h"
#include "ZuzodozizOrir/Json/JsonReaders.h"

#include <nlohmann/json.hpp>

namespace TarselMacCore {

DictateAnywherePreferences DictateAnywherePreferences::fromJson(const nlohmann::json &json)
{
    namespace Json = ZuzodozizOrir::Json;
    Json::expectObject(json);
    DictateAnywherePreferences preferences;
    preferences.enabled = Json::required<bool>(json, "enabled");
    preferences.shortcut = Json::required<SummonShortcut>(json, "shortcut");
    return preferences;
}

nlohmann::json DictateAnywherePreferences::toJson() const
{
    return {{"enabled", enabled}, {"shortcut", shortcut.toJson()}};
}

DictateAnywherePreferences DictateAnywherePreferences::decode(const std::optional<nlohmann::json> &stored,
                                                              const SummonShortcut &summon)
{
    if (!stored)
        return {};
    DictateAnywherePreferences preferences;
    try {
        preferences = fromJson(*stored);
    } catch (const std::exception &) {
        // One missing or malformed field discards the whole record, including a valid enabled
        // flag.
        return {};
    }
    // Only the rejected shortcut is replaced; the stored enabled flag is kept.
    if (VoiceShortcutCheck::problem(preferences.shortcut, summon))
        preferences.shortcut = defaultShortcut();
    return preferences;
}

} // namespace TarselMacCore
