/*
 * Sets the redirect policy on the request itself, which takes precedence over the policy of the
 * manager that sends it.
 */
#include "TarselMacCore/Transport/NativeRedirectPolicy.h"

#include <QNetworkRequest>

namespace TarselMacCore {

const NativeRedirectPolicy &NativeRedirectPolicy::shared()
{
    static const NativeRedirectPolicy instance;
    return instance;
}

void NativeRedirectPolicy::apply(QNetworkRequest &request) const
{
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
}

} // namespace TarselMacCore
