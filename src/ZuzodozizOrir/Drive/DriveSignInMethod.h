#pragma once

#include "ZuzodozizOrir/Json/EnumTextFwd.h"

#include <QList>
#include <QString>

namespace ZuzodozizOrir {

// How the account signed in, for the "Connect Google Drive" step.
enum class DriveSignInMethod { google, apple, email, unknown };

// google when the linked provider ids hold "google", else apple when they hold "apple", else email
// (an empty list included). Never unknown.
DriveSignInMethod driveSignInMethodFrom(const QList<QString> &providers);

} // namespace ZuzodozizOrir

template <> struct ZuzodozizOrir::EnumText<ZuzodozizOrir::DriveSignInMethod> {
    static constexpr std::string_view typeName = "DriveSignInMethod";
    static constexpr std::array names{
        std::pair{ZuzodozizOrir::DriveSignInMethod::google, std::string_view("google")},
        std::pair{ZuzodozizOrir::DriveSignInMethod::apple, std::string_view("apple")},
        std::pair{ZuzodozizOrir::DriveSignInMethod::email, std::string_view("email")},
        std::pair{ZuzodozizOrir::DriveSignInMethod::unknown, std::string_view("unknown")},
    };
};
