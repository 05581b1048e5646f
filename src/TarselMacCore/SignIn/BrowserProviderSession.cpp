/*
 * Ties one hand-off to one browser session; the callback filter keeps its own copy of the
 * hand-off, so it does not depend on the caller's object living on.
 */
#include "TarselMacCore/SignIn/BrowserProviderSession.h"

namespace TarselMacCore {

std::unique_ptr<Platform::BrowserSignInSession>
makeBrowserProviderSession(Platform::OpenedUrlRouter *router, const NativeProviderHandoff &handoff,
                           Platform::BrowserSignInSession::Opener open)
{
    return std::make_unique<Platform::BrowserSignInSession>(
        router, handoff.authorizationURL(),
        [handoff](const QString &callback) { return handoff.ownsCallback(callback); }, std::move(open));
}

} // namespace TarselMacCore
