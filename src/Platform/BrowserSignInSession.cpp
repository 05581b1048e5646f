/*
 * Sends the user to the authorization address and stays registered with the router until a
 * callback is accepted, the session is cancelled or it is destroyed. Each ending, a failed opening
 * included, goes through stopWaiting, which clears the flag and the registration together.
 */
#include "Platform/BrowserSignInSession.h"

#include "Platform/OpenedUrlRouter.h"

#include <QDesktopServices>

namespace Platform {

bool BrowserSignInSession::openInBrowser(const QUrl &url)
{
    return QDesktopServices::openUrl(url);
}

BrowserSignInSession::BrowserSignInSession(OpenedUrlRouter *router, QUrl authorizationUrl,
                                           Ownership ownsCallback, Opener open, QObject *parent)
    : QObject(parent)
    , m_router(router)
    , m_authorizationUrl(std::move(authorizationUrl))
    , m_ownsCallback(std::move(ownsCallback))
    , m_open(std::move(open))
{
}

BrowserSignInSession::~BrowserSignInSession()
{
    stopWaiting();
}

bool BrowserSignInSession::start()
{
    if (m_waiting || !m_router)
        return false;
    // Waiting starts before the browser opens, so that even an instant callback finds the session.
    m_waiting = true;
    m_router->addWaitingSession(this);
    if (!m_open(m_authorizationUrl)) {
        stopWaiting();
        return false;
    }
    return true;
}

void BrowserSignInSession::cancel()
{
    stopWaiting();
}

bool BrowserSignInSession::offer(const QString &callback)
{
    if (!m_waiting || !m_ownsCallback(callback))
        return false;
    // Waiting ends before the signal, so a second offer made from a connected slot is refused.
    stopWaiting();
    Q_EMIT completed(callback);
    return true;
}

void BrowserSignInSession::stopWaiting()
{
    m_waiting = false;
    // The pointer is null once the router is destroyed; removal is also requested for a session
    // that was never added.
    if (m_router)
        m_router->removeWaitingSession(this);
}

} // namespace Platform

#include "moc_BrowserSignInSession.cpp"
