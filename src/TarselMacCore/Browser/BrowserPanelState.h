#pragma once

#include "ZuzodozizOrir/Json/EnumTextFwd.h"

#include <nlohmann/json.hpp>

#include <QString>

#include <optional>

namespace TarselMacCore {

// The profile a teammate's hosted browser runs with.
enum class BrowserPreviewProfile {
    bot,   // the teammate's own profile; its browsing data stays between previews
    guest, // a temporary profile removed when the preview closes
};

// The state of one teammate's hosted browser. Decoding enforces the byte bounds; the plain
// initialiser checks nothing.
struct BrowserPanelState {
    bool running = false;
    std::optional<QString> url;   // at most 8000 UTF-8 bytes
    std::optional<QString> title; // at most 1024
    BrowserPreviewProfile profile = BrowserPreviewProfile::bot;
    std::optional<double> startedAt; // as the server sends it; finite, not below 0
    std::optional<QString> error;    // at most 4096; reported by the server
    bool takeoverEnabled = false;    // anything but a Boolean reads as false

    bool operator==(const BrowserPanelState &) const = default;

    static BrowserPanelState fromJson(const nlohmann::json &json);
};

} // namespace TarselMacCore

template <> struct ZuzodozizOrir::EnumText<TarselMacCore::BrowserPreviewProfile> {
    static constexpr std::string_view typeName = "BrowserPreviewProfile";
    static constexpr std::array names{
        std::pair{TarselMacCore::BrowserPreviewProfile::bot, std::string_view("bot")},
        std::pair{TarselMacCore::BrowserPreviewProfile::guest, std::string_view("guest")},
    };
};
