#pragma once

#include "Platform/BrowserSignInSession.h"
#include "TarselMacCore/SignIn/NativeProviderHandoff.h"

#include <memory>

namespace TarselMacCore {

// The browser sign-in of one hand-off: opens its authorization address in the user's browser and takes
// only a callback whose state is the hand-off's. The window that pressed the provider button owns it and
// reads the completed callback with `handoff.code(...)`.
std::unique_ptr<Platform::BrowserSignInSession> makeBrowserProviderSession(
    Platform::OpenedUrlRouter *router, const NativeProviderHandoff &handoff,
    Platform::BrowserSignInSession::Opener open = Platform::BrowserSignInSession::openInBrowser);

} // namespace TarselMacCore
