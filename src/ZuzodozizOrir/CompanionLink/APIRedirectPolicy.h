#pragma once

#include <QString>

#include <optional>

class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;
class QSslCertificate;

namespace ZuzodozizOrir {

// How a request of the companion link (and of the event-stream reader) is sent: it never follows a
// redirect (the 3xx response itself is what the request returns), and with `requiresPinnedTLS` the
// server's leaf certificate must have the SHA-256 fingerprint `tlsFingerprint` (64 lower-case hexadecimal
// digits of its DER bytes) before a byte of the request is sent. A matching certificate is the only trust
// anchor (self-signed is fine, the host name is not checked, an expired certificate is still refused); a
// certificate that does not match is refused even when it is publicly trusted.
class APIRedirectPolicy {
public:
    APIRedirectPolicy() = default;
    APIRedirectPolicy(std::optional<QString> tlsFingerprint, bool requiresPinnedTLS);

    // No pin, redirects refused, the platform's own certificate checks.
    static const APIRedirectPolicy &shared();

    const std::optional<QString> &tlsFingerprint() const { return m_tlsFingerprint; }
    bool requiresPinnedTLS() const { return m_requiresPinnedTLS; }
    // A fingerprint is present and is exactly 64 characters of 0-9 and a-f.
    bool hasConfiguredPin() const;

    // Sets what the request needs before it is sent (redirects are not followed).
    void prepare(QNetworkRequest &request) const;
    // Watches the TLS handshake of a reply just created from a prepared request. Must be called before the
    // event loop runs again.
    void watch(QNetworkReply *reply) const;
    // `prepare`, `get`, `watch` in one.
    QNetworkReply *get(QNetworkAccessManager &manager, QNetworkRequest request) const;

    // Checks a response whose head has arrived: throws `APIError::transport` for a response that is not
    // HTTP and `APIError::status` for a redirect (300-399); every other status passes.
    static void check(const QNetworkReply &reply);

    // The pin form of a certificate: SHA-256 of its DER bytes in lower-case hexadecimal.
    static QString fingerprint(const QSslCertificate &certificate);
    // Whether this policy aborted the reply because the server's certificate failed the pin.
    static bool wasRefusedByPin(const QNetworkReply &reply);

private:
    std::optional<QString> m_tlsFingerprint;
    bool m_requiresPinnedTLS = false;
};

} // namespace ZuzodozizOrir
