#pragma once

#include "ZuzodozizOrir/Json/EnumTextFwd.h"

#include <array>
#include <string_view>
#include <utility>

namespace ZuzodozizOrir {

// Which version of a teammate's files wins a conflict between two devices.
enum class BotFileKeep {
    drive, // the version in the Drive; this device's copy gives way
    here,  // this device's version
};

template <> struct EnumText<BotFileKeep> {
    static constexpr std::string_view typeName = "BotFileKeep";
    static constexpr std::array names{std::pair{BotFileKeep::drive, std::string_view("drive")},
                                      std::pair{BotFileKeep::here, std::string_view("here")}};
};

} // namespace ZuzodozizOrir
