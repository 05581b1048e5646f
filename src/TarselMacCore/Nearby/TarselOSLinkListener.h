#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QSslConfiguration>
#include <QString>

#include <memory>

class QSslSocket;
class QThread;

namespace Platform {
class ServiceAdvertisement;
}

namespace TarselMacCore {

class TarselOSLinkService;

// The network side of the nearby link: a TLS server on every interface, on a port the system picks, that
// admits only peers holding the one pre-shared key under this computer's endpoint id, and announces itself
// by DNS service discovery. Each accepted connection serves one request (TarselOSLinkConnection).
//
// Connections are accepted and their TLS handshakes run on a thread of the listener's own, never on the
// window's: a flood of connections costs that thread, and the window and the connections that hold the key
// (handed over to the listener's thread once encrypted) go on. Every connection is taken off the listening
// socket at once, so that handshakes that never finish cannot stop the listener from accepting. Open
// handshakes are bounded per address and in all; past the bound in all, a handshake of the address whose
// handshakes have failed most of late makes room, so that a flood from many addresses pushes out its own
// handshakes and not those of the phone, which holds the key. Each handshake gives up after a while.
class TarselOSLinkListener : public QObject {
    Q_OBJECT
public:
    static constexpr int maximumHandshakesPerAddress = 8;
    static constexpr int maximumHandshakes = 64;
    static constexpr int handshakeTimeoutMs = 10'000;
    // Connections the system may hold for the listener until it takes them (the system caps it; Linux at
    // net.core.somaxconn). A burst beyond a short queue would be left half-open on the sender's side.
    static constexpr int listenBacklog = 4096;
    // How many handshakes of each address have failed of late is counted over about this many failures in
    // all (each count halves when that many more have come), for at most this many addresses.
    static constexpr int failureWindow = 512;
    static constexpr int rememberedAddresses = 4096;

    // The service's factory of listeners: a listening one, or none with the reason in `error`.
    static std::unique_ptr<QObject> make(TarselOSLinkService &service, const QByteArray &key, QString *error);

    TarselOSLinkListener(TarselOSLinkService &service, QByteArray key, QObject *parent = nullptr);
    ~TarselOSLinkListener() override;

    // Starts listening and announcing; false with the reason in `error` when it cannot listen.
    bool listen(QString *error);
    quint16 port() const { return m_port; }
    // Connections whose TLS handshake has not finished yet.
    int openHandshakes() const;

    // TLS 1.2 or later, no certificate, the pre-shared-key suite allowed next to the defaults.
    static QSslConfiguration serverConfiguration();

    // "TarselOS-" + endpoint id, under "_tarsel-os._tcp".
    static QString instanceName(const QString &endpointID);
    static inline const QString serviceType = QStringLiteral("_tarsel-os._tcp");

    class Handshakes;

private:
    // On this (the service's) thread: an encrypted connection from the listener's thread.
    void takeEncrypted(QSslSocket *socket);
    void acceptFailed(const QString &description);

    QPointer<TarselOSLinkService> m_service;
    QThread *m_thread = nullptr;
    Handshakes *m_handshakes = nullptr;
    quint16 m_port = 0;
    std::unique_ptr<Platform::ServiceAdvertisement> m_advertisement;
};

} // namespace TarselMacCore
