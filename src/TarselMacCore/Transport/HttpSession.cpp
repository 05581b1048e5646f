#include "TarselMacCore/Transport/HttpSession.h"

#include "TarselMacCore/Transport/CheckedLoopbackProxy.h"
#include "TarselMacCore/Transport/NetworkLogGuard.h"
#include "ZuzodozizOrir/Net/RefusingCookieJar.h"

#include <QCoreApplication>
#include <QThread>

#include <utility>

namespace TarselMacCore {

namespace {

// The application object, when this thread is its thread.
QObject *applicationOfThisThread()
{
    QCoreApplication *application = QCoreApplication::instance();
    return application && application->thread() == QThread::currentThread() ? application : nullptr;
}

// The managers the application owns, all on its thread.
QList<QPointer<QNetworkAccessManager>> &applicationManagers()
{
    static QList<QPointer<QNetworkAccessManager>> managers;
    return managers;
}
bool managersRoutineAdded = false;

// Run by the application object first thing in its teardown, while it is still whole. A manager deleted
// later, as one of its children, stops its worker thread only after the application has let go of itself,
// and an event that thread sends meanwhile (a socket closing) reached an application half gone: a crash.
void deleteApplicationManagers()
{
    managersRoutineAdded = false;
    const QList<QPointer<QNetworkAccessManager>> managers = std::exchange(applicationManagers(), {});
    for (const QPointer<QNetworkAccessManager> &manager : managers)
        delete manager.data();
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
    // What goes to this computer's own addresses reaches only this user's programs.
    m_manager->setProxyFactory(new CheckedLoopbackProxy::Factory);
    if (m_manager->parent()) {
        QList<QPointer<QNetworkAccessManager>> &managers = applicationManagers();
        managers.removeAll(nullptr);
        managers.append(m_manager);
        if (!managersRoutineAdded) {
            qAddPostRoutine(deleteApplicationManagers);
            managersRoutineAdded = true;
        }
    }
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
