#pragma once

#include <QString>

namespace TarselMacCore {

// The browser sign-in providers, in the order they are offered.
enum class NativeSignInProvider { google, apple };

// The value the server and the authorization address use: "google" or "apple".
inline QString toString(NativeSignInProvider provider)
{
    return provider == NativeSignInProvider::apple ? QStringLiteral("apple") : QStringLiteral("google");
}

} // namespace TarselMacCore
