/*
 * Defines the decisions and device kinds that cards carry, together with the exact text that
 * stands for each in JSON. The reader turns text into these values through the EnumText tables,
 * and a word that is not listed refuses the card.
 */
#pragma once

#include "ZuzodozizOrir/Json/EnumTextFwd.h"

namespace ZuzodozizOrir {

// The decision an approval choice or answer carries.
enum class CardDecisionV0 { allow, deny };

// The kind of device on which a versioned card was answered.
enum class CardDeviceKindV0 { web, ios, watch, android, wear, hardware };

template <> struct EnumText<CardDecisionV0> {
    static constexpr std::string_view typeName = "CardDecisionV0";
    // Choices and answers share this table, so both accept the same two words.
    static constexpr std::array names{std::pair{CardDecisionV0::allow, std::string_view("allow")},
                                      std::pair{CardDecisionV0::deny, std::string_view("deny")}};
};

template <> struct EnumText<CardDeviceKindV0> {
    static constexpr std::string_view typeName = "CardDeviceKindV0";
    // A new device kind needs an entry here to be readable and a case in
    // CardV0Presentation::deviceLabel to be shown.
    static constexpr std::array names{std::pair{CardDeviceKindV0::web, std::string_view("web")},
                                      std::pair{CardDeviceKindV0::ios, std::string_view("ios")},
                                      std::pair{CardDeviceKindV0::watch, std::string_view("watch")},
                                      std::pair{CardDeviceKindV0::android, std::string_view("android")},
                                      std::pair{CardDeviceKindV0::wear, std::string_view("wear")},
                                      std::pair{CardDeviceKindV0::hardware, std::string_view("hardware")}};
};

} // namespace ZuzodozizOrir
