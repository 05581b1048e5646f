#pragma once

#include "ZuzodozizOrir/Json/EnumText.h"

#include <QList>
#include <QString>

namespace TarselMacCore {

// How the account signed in, for the "Connect Google Drive" step.
enum class DriveSignInMethod { google, apple, email, unknown };

// google when the linked provider ids hold "google", else apple when they hold "apple", else email
// (an empty list included). Never unknown.
DriveSignInMethod driveSignInMethodFrom(const QList<QString> &providers);

} // namespace TarselMacCore

template <> struct ZuzodozizOrir::EnumText<TarselMacCore::DriveSignInMethod> {
    static constexpr std::string_view typeName = "DriveSignInMethod";
    static constexpr std::array names{
        std::pair{TarselMacCore::DriveSignInMethod::google, std::string_view("google")},
        std::pair{TarselMacCore::DriveSignInMethod::apple, std::string_view("apple")},
        std::pair{TarselMacCore::DriveSignInMethod::email, std::string_view("email")},
        std::pair{TarselMacCore::DriveSignInMethod::unknown, std::string_view("unknown")},
    };
};
