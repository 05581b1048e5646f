#pragma once

#include <QNetworkCookie>
#include <QNetworkCookieJar>

namespace ZuzodozizOrir {

// A jar that keeps nothing and offers nothing: a request carries only the cookie header its caller writes
// (or none), never one from Qt's cookie store, and an answer's cookies are dropped.
class RefusingCookieJar final : public QNetworkCookieJar {
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    QList<QNetworkCookie> cookiesForUrl(const QUrl &) const override { return {}; }
    bool setCookiesFromUrl(const QList<QNetworkCookie> &, const QUrl &) override { return false; }
    bool insertCookie(const QNetworkCookie &) override { return false; }
    bool updateCookie(const QNetworkCookie &) override { return false; }
};

} // namespace ZuzodozizOrir
