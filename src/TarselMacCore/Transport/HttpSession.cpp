#include "TarselMacCore/Transport/HttpSession.h"

#include "TarselMacCore/Transport/NetworkLogGuard.h"
#include "ZuzodozizOrir/Net/RefusingCookieJar.h"

#include <QCoreApplication>
#include <QThread>

namespace TarselMacCore {

namespace {

// The application object, when this thread is its thread.
QObject *applicationOfThisThread()
{
    QCoreApplication *application = QCoreApplication::instance();
    return application && application->thread() == QThread::currentThread() ? application : nullptr;
}

} // namespace

HttpSession::HttpSession()
    // Owned by the application as well: a session that goes away once no event loop runs any more (the
    // application's own objects, destroyed after its loop has ended) hands its manager to a deletion that
    // never comes, and the manager's worker thread would then run on into the process's exit, after the
    // application is gone. Deleted with the application at the latest, the manager stops that thread first.
    : m_manager(new QNetworkAccessManager(applicationOfThisThread()))
{
    NetworkLogGuard::install();
    m_manager->setCookieJar(new ZuzodozizOrir::RefusingCookieJar(m_manager.data()));
    m_manager->setCache(nullptr);
    m_manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    m_manager->setStrictTransportSecurityEnabled(false);
    m_manager->setAutoDeleteReplies(false);
}

HttpSession::~HttpSession()
{
    // The last copy of a transport can go away inside a signal that is still being delivered to one of
    // this session's replies (a cancellation that ends a task synchronously): the manager and its
    // replies are deleted once control is back in the event loop, not in the middle of that delivery.
    if (m_manager)
        m_manager->deleteLater();
}

} // namespace TarselMacCore
