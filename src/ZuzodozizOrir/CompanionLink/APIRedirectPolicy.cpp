#include "ZuzodozizOrir/CompanionLink/APIRedirectPolicy.h"

#include "ZuzodozizOrir/CompanionLink/APIError.h"
#include "ZuzodozizOrir/Logging.h"

#include <QCryptographicHash>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslError>

namespace ZuzodozizOrir {

namespace {

constexpr char pinRefusedProperty[] = "tarselPinRefused";

// Errors that only say the certificate is not anchored in the system's store or not issued for this
// host name. With the pinned leaf as the only anchor and no host-name check they do not apply; anything
// else (expired, not yet valid, revoked, a bad signature...) still refuses the certificate.
bool isAnchorOrHostError(QSslError::SslError error)
{
    switch (error) {
    case QSslError::HostNameMismatch:
    case QSslError::SelfSignedCertificate:
    case QSslError::SelfSignedCertificateInChain:
    case QSslError::UnableToGetLocalIssuerCertificate:
    case QSslError::UnableToGetIssuerCertificate:
    case QSslError::UnableToVerifyFirstCertificate:
    case QSslError::CertificateUntrusted:
        return true;
    default:
        return false;
    }
}

QSslCertificate leafOf(const QNetworkReply &reply)
{
    const QSslConfiguration configuration = reply.sslConfiguration();
    QSslCertificate leaf = configuration.peerCertificate();
    if (leaf.isNull())
        leaf = configuration.peerCertificateChain().value(0);
    return leaf;
}

} // namespace

APIRedirectPolicy::APIRedirectPolicy(std::optional<QString> tlsFingerprint, bool requiresPinnedTLS)
    : m_tlsFingerprint(std::move(tlsFingerprint))
    , m_requiresPinnedTLS(requiresPinnedTLS)
{
}

const APIRedirectPolicy &APIRedirectPolicy::shared()
{
    static const APIRedirectPolicy policy;
    return policy;
}

bool APIRedirectPolicy::hasConfiguredPin() const
{
    if (!m_tlsFingerprint || m_tlsFingerprint->size() != 64)
        return false;
    for (const QChar c : *m_tlsFingerprint) {
        const char16_t u = c.unicode();
        if (!((u >= '0' && u <= '9') || (u >= 'a' && u <= 'f')))
            return false;
    }
    return true;
}

void APIRedirectPolicy::prepare(QNetworkRequest &request) const
{
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
}

void APIRedirectPolicy::watch(QNetworkReply *reply) const
{
    if (!reply || !m_requiresPinnedTLS)
        return;
    // Without a valid pin nothing can match, so every handshake is refused.
    const QString pin = hasConfiguredPin() ? *m_tlsFingerprint : QString();

    // A certificate outside the system's trust store: accepted only when the leaf is the pinned one and
    // nothing but its anchoring or host name was found wrong.
    QObject::connect(reply, &QNetworkReply::sslErrors, reply, [reply, pin](const QList<QSslError> &errors) {
        const QSslCertificate leaf = leafOf(*reply);
        if (pin.isEmpty() || leaf.isNull() || fingerprint(leaf) != pin)
            return;
        for (const QSslError &error : errors)
            if (!isAnchorOrHostError(error.error()))
                return;
        reply->ignoreSslErrors(errors);
    });
    // The handshake is done and nothing has been sent yet (Qt waits for this signal's slots): the last
    // point to refuse a certificate that the platform accepted on its own, such as a publicly trusted one
    // that is not the pinned one.
    auto refuseUnlessPinned = [reply, pin] {
        const QSslCertificate leaf = leafOf(*reply);
        if (!pin.isEmpty() && !leaf.isNull() && fingerprint(leaf) == pin)
            return;
        qCWarning(lcCompanion, "refused a server certificate that does not match the pin");
        reply->setProperty(pinRefusedProperty, true);
        reply->abort();
    };
    QObject::connect(reply, &QNetworkReply::encrypted, reply, refuseUnlessPinned);
    // A request that Qt sent on a connection kept open from an earlier handshake sees no `encrypted`:
    // its response is still refused unless that connection's certificate is the pinned one.
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, refuseUnlessPinned] {
        if (reply->url().scheme().compare(u"https", Qt::CaseInsensitive) == 0 &&
            !APIRedirectPolicy::wasRefusedByPin(*reply))
            refuseUnlessPinned();
    });
}

QNetworkReply *APIRedirectPolicy::get(QNetworkAccessManager &manager, QNetworkRequest request) const
{
    prepare(request);
    QNetworkReply *reply = manager.get(request);
    watch(reply);
    return reply;
}

void APIRedirectPolicy::check(const QNetworkReply &reply)
{
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        throw APIError::transport(QStringLiteral("The computer returned an unrecognized HTTP response."));
    const int code = status.toInt();
    if (code >= 300 && code <= 399)
        throw APIError::status(code, QStringLiteral("The computer redirected this API request. Connect using "
                                                    "its direct address and try again."));
}

QString APIRedirectPolicy::fingerprint(const QSslCertificate &certificate)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(certificate.toDer(), QCryptographicHash::Sha256).toHex());
}

bool APIRedirectPolicy::wasRefusedByPin(const QNetworkReply &reply)
{
    return reply.property(pinRefusedProperty).toBool();
}

} // namespace ZuzodozizOrir
