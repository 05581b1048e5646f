#include "Platform/OpenedUrlRouter.h"

#include "Platform/BrowserSignInSession.h"
#include "Platform/Logging.h"
#include "Platform/OpenedUrl.h"
#include "Platform/TarselDeployment.h"

namespace Platform {

bool OpenedUrlRouter::route(const QString &url)
{
    if (!OpenedUrl::isAcceptable(url)) {
        qCInfo(lcOpenedUrls) << "[OpenedUrls] dropped a URL that is not the application's";
        return false;
    }
    // The browser's return from a sign-in ("oauth") or from Google's Drive consent ("drive").
    if (OpenedUrl::scheme(url) == TarselDeployment::nativeCallbackScheme() &&
        (OpenedUrl::host(url) == u"oauth" || OpenedUrl::host(url) == u"drive")) {
        // Each session takes only a callback that carries its own state, so two windows never take each
        // other's; a callback that no session owns is dropped.
        const QList<QPointer<BrowserSignInSession>> waiting = m_waiting;
        for (const QPointer<BrowserSignInSession> &session : waiting) {
            if (session && session->offer(url))
                return true;
        }
        qCInfo(lcOpenedUrls) << "[OpenedUrls] dropped a browser callback that no waiting session owns";
        return false;
    }
    if (OpenedUrl::scheme(url) == TarselDeployment::appScheme()) {
        const QString host = OpenedUrl::host(url);
        if (host == TarselDeployment::computerLinkHost()) {
            Q_EMIT computerLinkOpened(url);
            return true;
        }
        if (host == TarselDeployment::threadLinkHost()) {
            Q_EMIT threadLinkOpened(url);
            return true;
        }
    }
    qCInfo(lcOpenedUrls) << "[OpenedUrls] dropped a URL that nothing here takes";
    return false;
}

void OpenedUrlRouter::addWaitingSession(BrowserSignInSession *session)
{
    if (!m_waiting.contains(session))
        m_waiting.append(session);
}

void OpenedUrlRouter::removeWaitingSession(BrowserSignInSession *session)
{
    m_waiting.removeIf([session](const QPointer<BrowserSignInSession> &p) { return !p || p == session; });
}

} // namespace Platform

#include "moc_OpenedUrlRouter.cpp"
