#pragma once

#include <QString>

// The addresses of this deployment. There is no hosted service here: the service's address is the origin
// of the local server that the application starts on this machine, and the hosted service's own host
// names are reserved names under ".example" that no request ever reaches. Every place that needs one of
// these reads it from here, so a deployment with a hosted service changes this one header.
namespace Platform::TarselDeployment {

// The service's address: the embedded local server on its first port.
inline QString serviceOrigin()
{
    return QStringLiteral("http://127.0.0.1:8799");
}

// Whether this deployment has a hosted service at those addresses. This one has none, so nothing sends
// the user to them: sentences that would name its pages say what pairing and linking need instead.
inline constexpr bool hasHostedService()
{
    return false;
}

// The hosted service's bare domain, its www host and the host of its web application (lower case).
inline QString bareDomain()
{
    return QStringLiteral("tarsel.example");
}
inline QString wwwHost()
{
    return QStringLiteral("www.tarsel.example");
}
inline QString webAppHost()
{
    return QStringLiteral("app.tarsel.example");
}

// The URL schemes the application handles: browser sign-in callbacks, and its own links (computer links
// and conversation hand-offs, told apart by their hosts).
inline QString nativeCallbackScheme()
{
    return QStringLiteral("tarsel-native");
}
inline QString appScheme()
{
    return QStringLiteral("tarsel");
}
inline QString computerLinkHost()
{
    return QStringLiteral("link");
}
inline QString threadLinkHost()
{
    return QStringLiteral("thread");
}

} // namespace Platform::TarselDeployment
