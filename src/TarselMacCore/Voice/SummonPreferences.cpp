/*
 * Converts the summon settings to and from one JSON object. decode() wraps the strict fromJson()
 * and turns any exception into a full set of defaults, and only then checks the shortcut.
 */
#include "TarselMacCore/Voice/SummonPreferences.h"

#include "ZuzodozizOrir/Json/JsonReaders.h"

#include <nlohmann/json.hpp>

namespace TarselMacCore {

SummonPreferences SummonPreferences::fromJson(const nlohmann::json &json)
{
    namespace Json = ZuzodozizOrir::Json;
    Json::expectObject(json);
    SummonPreferences preferences;
    preferences.enabled = Json::required<bool>(json, "enabled");
    preferences.shortcut = Json::required<SummonShortcut>(json, "shortcut");
    // These fallbacks repeat the member initialisers in the header. Keep both in step, or a record
    // without a switch would read differently from no record at all.
    preferences.sendOnRelease = Json::optional<bool>(json, "sendOnRelease").value_or(false);
    preferences.tapOpensQuickChat = Json::optional<bool>(json, "tapOpensQuickChat").value_or(true);
    return preferences;
}

nlohmann::json SummonPreferences::toJson() const
{
    return {{"enabled", enabled},
            {"shortcut", shortcut.toJson()},
            {"sendOnRelease", sendOnRelease},
            {"tapOpensQuickChat", tapOpensQuickChat}};
}

SummonPreferences SummonPreferences::decode(const std::optional<nlohmann::json> &stored)
{
    if (!stored)
        return {};
    SummonPreferences preferences;
    try {
        preferences = fromJson(*stored);
    } catch (const std::exception &) {
        return {};
    }
    // Shift alone with a key decodes without error but is not valid, so it is caught here.
    if (!preferences.shortcut.isValid())
        preferences.shortcut = SummonShortcut::defaultShortcut();
    return preferences;
}

} // namespace TarselMacCore
