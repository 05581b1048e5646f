#pragma once

// A tiny HTTPS server on loopback for certificate-pinning tests, and the throwaway certificates it
// serves: each is made at test time with OpenSSL (no key is kept in the repository). Every request gets
// the same fixed reply, and the server records what it received.
//
// Header-only on purpose: it needs no signals of its own, and the test support library stays as it is.

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QString>
#include <QUrl>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <functional>
#include <memory>
#include <stdexcept>

namespace TestSupport {

struct TestCertificate {
    QSslCertificate certificate;
    QSslKey key;
};

struct CertificateOptions {
    QString commonName = QStringLiteral("tarsel.test");
    bool loopbackAltName = true; // "IP:127.0.0.1" as subject alternative name
    int validFromDays = -1;      // relative to now
    int validUntilDays = 30;
};

// A self-signed P-256 certificate with its key.
inline TestCertificate makeSelfSignedCertificate(const CertificateOptions &options = {})
{
    auto fail = [](const char *what) { throw std::runtime_error(std::string("test certificate: ") + what); };
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen("P-256"), EVP_PKEY_free);
    if (!key)
        fail("key generation");
    std::unique_ptr<X509, decltype(&X509_free)> x509(X509_new(), X509_free);
    X509_set_version(x509.get(), 2);
    unsigned char serial[8];
    RAND_bytes(serial, sizeof serial);
    serial[0] &= 0x7f;
    std::unique_ptr<BIGNUM, decltype(&BN_free)> bn(BN_bin2bn(serial, sizeof serial, nullptr), BN_free);
    BN_to_ASN1_INTEGER(bn.get(), X509_get_serialNumber(x509.get()));
    X509_gmtime_adj(X509_getm_notBefore(x509.get()), long(options.validFromDays) * 86400);
    X509_gmtime_adj(X509_getm_notAfter(x509.get()), long(options.validUntilDays) * 86400);
    X509_set_pubkey(x509.get(), key.get());
    X509_NAME *name = X509_get_subject_name(x509.get());
    const QByteArray cn = options.commonName.toUtf8();
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char *>(cn.constData()), -1, -1, 0);
    X509_set_issuer_name(x509.get(), name);
    if (options.loopbackAltName) {
        X509V3_CTX context;
        X509V3_set_ctx(&context, x509.get(), x509.get(), nullptr, nullptr, 0);
        X509_EXTENSION *extension =
            X509V3_EXT_conf_nid(nullptr, &context, NID_subject_alt_name, const_cast<char *>("IP:127.0.0.1"));
        if (!extension)
            fail("alternative name");
        X509_add_ext(x509.get(), extension, -1);
        X509_EXTENSION_free(extension);
    }
    if (!X509_sign(x509.get(), key.get(), EVP_sha256()))
        fail("signing");

    auto toPem = [](auto write) {
        std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
        write(bio.get());
        char *data = nullptr;
        const long size = BIO_get_mem_data(bio.get(), &data);
        return QByteArray(data, int(size));
    };
    const QByteArray certificatePem = toPem([&](BIO *bio) { PEM_write_bio_X509(bio, x509.get()); });
    const QByteArray keyPem = toPem(
        [&](BIO *bio) { PEM_write_bio_PrivateKey(bio, key.get(), nullptr, nullptr, 0, nullptr, nullptr); });
    TestCertificate result{QSslCertificate(certificatePem, QSsl::Pem), QSslKey(keyPem, QSsl::Ec, QSsl::Pem)};
    if (result.certificate.isNull() || result.key.isNull())
        fail("conversion to Qt");
    return result;
}

class TlsTestServer {
public:
    explicit TlsTestServer(const TestCertificate &certificate)
    {
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.setLocalCertificate(certificate.certificate);
        configuration.setPrivateKey(certificate.key);
        configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
        m_server.setSslConfiguration(configuration);
        QObject::connect(&m_server, &QTcpServer::pendingConnectionAvailable, &m_server, [this] { accept(); });
    }

    bool listen() { return m_server.listen(QHostAddress::LocalHost, 0); }
    QUrl url(const QString &path) const
    {
        return QUrl(QStringLiteral("https://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path));
    }

    // The whole reply written to every request, head and body; the connection is then closed.
    void setReply(const QByteArray &reply) { m_reply = reply; }
    // Request heads received (request line and headers), in order.
    const QList<QByteArray> &requests() const { return m_requests; }
    // Replies made per request from its head and body (the body as its Content-Length says); without a
    // handler every request gets the fixed reply. An empty answer sends nothing and keeps the connection
    // open (a computer that never answers).
    using Handler = std::function<QByteArray(const QByteArray &head, const QByteArray &body)>;
    void setHandler(Handler handler) { m_handler = std::move(handler); }
    // Request bodies received, in the order of `requests()`.
    const QList<QByteArray> &bodies() const { return m_bodies; }
    // Keep each connection open after a reply, for requests that reuse it.
    void setKeepAlive(bool keepAlive) { m_keepAlive = keepAlive; }
    // TLS connections accepted so far.
    int connectionCount() const { return m_connections; }

private:
    void accept()
    {
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            ++m_connections;
            auto *buffer = new QByteArray;
            QObject::connect(socket, &QObject::destroyed, [buffer] { delete buffer; });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                *buffer += socket->readAll();
                const int end = buffer->indexOf("\r\n\r\n");
                if (end < 0)
                    return;
                const QByteArray head = buffer->left(end);
                qsizetype length = 0;
                for (const QByteArray &line : head.split('\n'))
                    if (line.toLower().startsWith("content-length:"))
                        length = line.mid(15).trimmed().toLongLong();
                if (buffer->size() < end + 4 + length)
                    return;
                const QByteArray body = buffer->mid(end + 4, length);
                m_requests.append(head);
                m_bodies.append(body);
                buffer->clear();
                const QByteArray reply = m_handler ? m_handler(head, body) : m_reply;
                if (reply.isEmpty())
                    return;
                socket->write(reply);
                if (!m_keepAlive)
                    socket->disconnectFromHost();
            });
        }
    }

    QSslServer m_server;
    QByteArray m_reply = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    QList<QByteArray> m_requests;
    QList<QByteArray> m_bodies;
    Handler m_handler;
    bool m_keepAlive = false;
    int m_connections = 0;
};

} // namespace TestSupport
