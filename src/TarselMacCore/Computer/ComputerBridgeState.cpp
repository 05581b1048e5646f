/*
 * Carries the bridge's state between JSON and the struct, one key per field under the same name in
 * both directions. A text that toJson leaves out is one that fromJson reads back as absent.
 */
#include "TarselMacCore/Computer/ComputerBridgeState.h"

#include "ZuzodozizOrir/Json/JsonReaders.h"
#include "ZuzodozizOrir/Json/JsonWriters.h"

#include <nlohmann/json.hpp>

namespace TarselMacCore {

namespace Json = ZuzodozizOrir::Json;

ComputerBridgeState ComputerBridgeState::fromJson(const nlohmann::json &json)
{
    // The one strict check: the reads below turn a bad field into a default, so an answer of the
    // wrong shape has to fail here.
    Json::expectObject(json);
    ComputerBridgeState state;
    // For example, {"paired": "yes", "label": "Desk"} gives paired false, because the value is not
    // a Boolean, and still keeps the label.
    state.paired = Json::lenient<bool>(json, "paired").value_or(false);
    state.computerId = Json::lenient<QString>(json, "computerId");
    state.label = Json::lenient<QString>(json, "label");
    state.cloudUrl = Json::lenient<QString>(json, "cloudUrl");
    state.fullAccess = Json::lenient<bool>(json, "fullAccess").value_or(false);
    state.connected = Json::lenient<bool>(json, "connected").value_or(false);
    state.browserOpen = Json::lenient<bool>(json, "browserOpen").value_or(false);
    state.userControlling = Json::lenient<bool>(json, "userControlling").value_or(false);
    state.agentActive = Json::lenient<bool>(json, "agentActive").value_or(false);
    state.error = Json::lenient<QString>(json, "error");
    return state;
}

nlohmann::json ComputerBridgeState::toJson() const
{
    nlohmann::json json = nlohmann::json::object();
    Json::put(json, "paired", paired);
    // An absent text drops its key instead of writing null.
    Json::putIfPresent(json, "computerId", computerId);
    Json::putIfPresent(json, "label", label);
    Json::putIfPresent(json, "cloudUrl", cloudUrl);
    Json::put(json, "fullAccess", fullAccess);
    Json::put(json, "connected", connected);
    Json::put(json, "browserOpen", browserOpen);
    Json::put(json, "userControlling", userControlling);
    Json::put(json, "agentActive", agentActive);
    Json::putIfPresent(json, "error", error);
    return json;
}

} // namespace TarselMacCore
