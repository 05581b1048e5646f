#pragma once

#include "ZuzodozizOrir/Json/EnumTextFwd.h"

#include <array>
#include <string_view>

namespace ZuzodozizOrir {

// The device that makes a call of the companion API, sent in "X-Tarsel-Device".
enum class DeviceKind { ios, watch, hardware };

template <> struct EnumText<DeviceKind> {
    static constexpr std::string_view typeName = "DeviceKind";
    static constexpr std::array names{std::pair{DeviceKind::ios, std::string_view("ios")},
                                      std::pair{DeviceKind::watch, std::string_view("watch")},
                                      std::pair{DeviceKind::hardware, std::string_view("hardware")}};
};

inline constexpr char deviceKindHeaderField[] = "X-Tarsel-Device";

} // namespace ZuzodozizOrir
