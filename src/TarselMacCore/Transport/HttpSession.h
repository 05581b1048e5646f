#pragma once

#include <QNetworkAccessManager>
#include <QPointer>

#include <memory>

namespace TarselMacCore {

// The HTTP client session that carries a transport's requests: nothing is persisted, no cookie is ever
// stored or attached by the client (the transport writes the one "Cookie" header itself), no cache,
// and redirects are handed back to the caller instead of followed. Copies of a transport share one
// session; it lives as long as any of them.
class HttpSession {
public:
    HttpSession();
    ~HttpSession();
    HttpSession(const HttpSession &) = delete;
    HttpSession &operator=(const HttpSession &) = delete;

    static std::shared_ptr<HttpSession> makeEphemeral() { return std::make_shared<HttpSession>(); }

    QNetworkAccessManager *manager() const { return m_manager.data(); }

private:
    QPointer<QNetworkAccessManager> m_manager;
};

} // namespace TarselMacCore
