#pragma once

#include "TarselMacCore/SignIn/NativeSignInProvider.h"

#include <QByteArray>
#include <QList>

#include <optional>

namespace TarselMacCore {

// Which sign-in methods a server offers.
struct NativeAuthCapabilities {
    QList<NativeSignInProvider> providers;
    bool emailCode = false;
    bool emailCodeDegraded = false;
    bool password = false;

    bool operator==(const NativeAuthCapabilities &) const = default;

    // Reads the capabilities reply; no value unless the body is a JSON object. Never throws: a member
    // that is missing or of another type reads as not offered.
    static std::optional<NativeAuthCapabilities> parse(const QByteArray &body);
};

} // namespace TarselMacCore
