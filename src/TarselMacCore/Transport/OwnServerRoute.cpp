/*
 * Keeps one process-wide router behind a mutex and uses it to turn a saved origin into the one to
 * contact now.
 */
#include "TarselMacCore/Transport/OwnServerRoute.h"

#include <QMutex>
#include <QMutexLocker>

namespace TarselMacCore::OwnServerRoute {

namespace {

QMutex &guard()
{
    static QMutex mutex;
    return mutex;
}

Router &installed()
{
    static Router router;
    return router;
}

} // namespace

void install(Router router)
{
    const QMutexLocker lock(&guard());
    installed() = std::move(router);
}

void uninstall()
{
    const QMutexLocker lock(&guard());
    installed() = nullptr;
}

std::optional<Route> route(const QUrl &url)
{
    Router router;
    {
        // The router is copied under the lock and called after its release, so one that calls back
        // into this namespace cannot deadlock.
        const QMutexLocker lock(&guard());
        router = installed();
    }
    return router ? router(url) : std::nullopt;
}

Followed follow(const QString &origin)
{
    const std::optional<Route> bound = route(QUrl(origin));
    if (!bound)
        return {origin, {}};
    if (!bound->port)
        return {std::nullopt, bound->refusal};
    const QUrl url(origin);
    // A matching port keeps the saved text as it is; a saved port 4001 with the server now on 4002
    // gives a rebuilt origin.
    if (url.port() == *bound->port)
        return {origin, {}};
    return {QStringLiteral("http://127.0.0.1:") + QString::number(*bound->port), {}};
}

} // namespace TarselMacCore::OwnServerRoute
