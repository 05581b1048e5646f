#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslConfiguration>
#include <QString>

#include <memory>

class QSslSocket;
class QTcpServer;

namespace Platform {
class ServiceAdvertisement;
}

namespace TarselMacCore {

class TarselOSLinkService;

// The network side of the nearby link: a TLS server on every interface, on a port the system picks, that
// admits only peers holding the one pre-shared key under this computer's endpoint id, and announces itself
// by DNS service discovery. Each accepted connection serves one request (TarselOSLinkConnection).
//
// Every connection is taken off the listening socket at once and its TLS handshake runs here, so that
// handshakes that never finish cannot stop the listener from accepting. Open handshakes are bounded per
// address and in all; past a bound the oldest handshake goes, and each one gives up after a while.
class TarselOSLinkListener : public QObject {
    Q_OBJECT
public:
    static constexpr int maximumHandshakesPerAddress = 8;
    static constexpr int maximumHandshakes = 64;
    static constexpr int handshakeTimeoutMs = 10'000;
    // Connections the system may hold for the listener until it takes them (the system caps it; Linux at
    // net.core.somaxconn). A burst beyond a short queue would be left half-open on the sender's side.
    static constexpr int listenBacklog = 4096;

    // The service's factory of listeners: a listening one, or none with the reason in `error`.
    static std::unique_ptr<QObject> make(TarselOSLinkService &service, const QByteArray &key, QString *error);

    TarselOSLinkListener(TarselOSLinkService &service, QByteArray key, QObject *parent = nullptr);
    ~TarselOSLinkListener() override;

    // Starts listening and announcing; false with the reason in `error` when it cannot listen.
    bool listen(QString *error);
    quint16 port() const;
    // Connections whose TLS handshake has not finished yet.
    int openHandshakes() const { return int(m_handshakes.size()); }

    // TLS 1.2 or later, no certificate, the pre-shared-key suite allowed next to the defaults.
    static QSslConfiguration serverConfiguration();

    // "TarselOS-" + endpoint id, under "_tarsel-os._tcp".
    static QString instanceName(const QString &endpointID);
    static inline const QString serviceType = QStringLiteral("_tarsel-os._tcp");

private:
    struct Handshake {
        QSslSocket *socket;
        // The peer's address, an IPv6 one cut to its /64 network: one machine holds a whole /64.
        QHostAddress source;
    };

    void accept(qintptr descriptor);
    void makeRoomFor(const QHostAddress &source);
    void drop(qsizetype index);
    void forget(QSslSocket *socket);
    void encrypted(QSslSocket *socket);

    QPointer<TarselOSLinkService> m_service;
    QByteArray m_key;
    QByteArray m_identity;
    QTcpServer *m_server = nullptr;
    QSslConfiguration m_configuration = serverConfiguration();
    // Oldest first.
    QList<Handshake> m_handshakes;
    // Handshakes dropped for room since the last log line, and when that line was written.
    qint64 m_droppedSinceLog = 0;
    QElapsedTimer m_lastDropLog;
    std::unique_ptr<Platform::ServiceAdvertisement> m_advertisement;
};

} // namespace TarselMacCore
