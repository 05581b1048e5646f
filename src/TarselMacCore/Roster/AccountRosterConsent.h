#pragma once

#include "ZuzodozizOrir/Json/EnumTextFwd.h"

#include <array>
#include <string_view>
#include <utility>

namespace TarselMacCore {

// Whether the user agreed to show this computer's teammates on the account's other devices.
enum class AccountRosterConsent {
    yes,   // publish this computer's teammates to the account's bot index
    no,    // do not publish, and do not ask again
    unset, // not answered yet
};

} // namespace TarselMacCore

template <> struct ZuzodozizOrir::EnumText<TarselMacCore::AccountRosterConsent> {
    static constexpr std::string_view typeName = "AccountRosterConsent";
    static constexpr std::array names{
        std::pair{TarselMacCore::AccountRosterConsent::yes, std::string_view("yes")},
        std::pair{TarselMacCore::AccountRosterConsent::no, std::string_view("no")},
        std::pair{TarselMacCore::AccountRosterConsent::unset, std::string_view("unset")}};
};
