#include "TarselMacCore/Transport/HttpSession.h"

#include "TarselMacCore/Transport/NetworkLogGuard.h"
#include "ZuzodozizOrir/Net/RefusingCookieJar.h"

namespace TarselMacCore {

HttpSession::HttpSession()
    : m_manager(std::make_unique<QNetworkAccessManager>())
{
    NetworkLogGuard::install();
    m_manager->setCookieJar(new ZuzodozizOrir::RefusingCookieJar(m_manager.get()));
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
    m_manager.release()->deleteLater();
}

} // namespace TarselMacCore
