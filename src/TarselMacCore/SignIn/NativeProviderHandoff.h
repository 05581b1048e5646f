#pragma once

#include "TarselMacCore/SignIn/NativeSignInProvider.h"
#include "TarselMacCore/Transport/ServerOrigin.h"

#include <QString>

namespace TarselMacCore {

// One browser sign-in attempt: the server address it was started for (as typed, trimmed), that
// address validated, the provider, the attempt's state and its PKCE code verifier (a secret).
struct NativeProviderHandoff {
    QString originText;
    ServerOrigin origin;
    NativeSignInProvider provider = NativeSignInProvider::google;
    QString state;
    QString verifier;

    bool operator==(const NativeProviderHandoff &) const = default;
};

} // namespace TarselMacCore
