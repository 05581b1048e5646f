#include "TarselMacCore/Transport/HttpSession.h"

#include "TarselMacCore/Transport/NetworkLogGuard.h"

#include <QNetworkCookie>
#include <QNetworkCookieJar>

namespace TarselMacCore {

namespace {

// A jar that keeps nothing and offers nothing: the session cookie travels only in the header the
// transport writes, never through Qt's cookie store.
class RefusingCookieJar final : public QNetworkCookieJar {
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    QList<QNetworkCookie> cookiesForUrl(const QUrl &) const override { return {}; }
    bool setCookiesFromUrl(const QList<QNetworkCookie> &, const QUrl &) override { return false; }
    bool insertCookie(const QNetworkCookie &) override { return false; }
    bool updateCookie(const QNetworkCookie &) override { return false; }
};

} // namespace

HttpSession::HttpSession()
    : m_manager(std::make_unique<QNetworkAccessManager>())
{
    NetworkLogGuard::install();
    m_manager->setCookieJar(new RefusingCookieJar(m_manager.get()));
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
