#include "TarselMacCore/Nearby/TarselOSLinkListener.h"

#include "TarselMacCore/Nearby/TarselOSLinkConnection.h"
#include "TarselMacCore/Nearby/TarselOSLinkService.h"

#include "TarselMacCore/Logging.h"

#include "Platform/ServiceAdvertisement.h"

#include <QHostAddress>
#include <QSslCipher>
#include <QSslPreSharedKeyAuthenticator>
#include <QSslSocket>
#include <QTcpServer>
#include <QTimer>

#include <functional>

#include <unistd.h>

namespace TarselMacCore {

namespace {

// Hands each accepted descriptor straight to the listener. Nothing is queued as pending, so Qt's bound on
// pending connections never pauses accepting (QSslServer counts unfinished handshakes against that bound
// and, on Qt 6.4, does not resume when they fail).
class LinkTcpServer : public QTcpServer {
public:
    std::function<void(qintptr)> onIncoming;

protected:
    void incomingConnection(qintptr descriptor) override { onIncoming(descriptor); }
};

// What the per-address bound counts: an IPv4 address, or an IPv6 address's /64 network.
QHostAddress handshakeSource(const QHostAddress &peer)
{
    bool isIPv4 = false;
    const quint32 v4 = peer.toIPv4Address(&isIPv4);
    if (isIPv4)
        return QHostAddress(v4);
    Q_IPV6ADDR bytes = peer.toIPv6Address();
    for (int i = 8; i < 16; ++i)
        bytes[i] = 0;
    return QHostAddress(bytes);
}

// How often a flood of unfinished handshakes is logged while it goes on.
constexpr qint64 dropLogIntervalMs = 10'000;

} // namespace

std::unique_ptr<QObject> TarselOSLinkListener::make(TarselOSLinkService &service, const QByteArray &key,
                                                    QString *error)
{
    auto listener = std::make_unique<TarselOSLinkListener>(service, key);
    if (!listener->listen(error))
        return nullptr;
    return listener;
}

TarselOSLinkListener::TarselOSLinkListener(TarselOSLinkService &service, QByteArray key, QObject *parent)
    : QObject(parent)
    , m_service(&service)
    , m_key(std::move(key))
    , m_identity(service.endpointID().toUtf8())
{
}

TarselOSLinkListener::~TarselOSLinkListener() = default;

QSslConfiguration TarselOSLinkListener::serverConfiguration()
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setProtocol(QSsl::TlsV1_2OrLater);
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    QList<QSslCipher> ciphers = configuration.ciphers();
    const QSslCipher psk(QStringLiteral("PSK-AES128-GCM-SHA256"));
    if (!psk.isNull() && !ciphers.contains(psk))
        ciphers.append(psk);
    configuration.setCiphers(ciphers);
    return configuration;
}

QString TarselOSLinkListener::instanceName(const QString &endpointID)
{
    return u"TarselOS-"_qs + endpointID;
}

bool TarselOSLinkListener::listen(QString *error)
{
    auto *server = new LinkTcpServer;
    server->setParent(this);
    server->onIncoming = [this](qintptr descriptor) { accept(descriptor); };
    m_server = server;
    m_server->setListenBacklogSize(listenBacklog);
    connect(m_server, &QTcpServer::acceptError, this, [this](QAbstractSocket::SocketError) {
        if (m_service)
            m_service->listenerFailed(this, m_server->errorString());
    });
    if (!m_server->listen(QHostAddress::Any, 0)) {
        if (error)
            *error = m_server->errorString();
        return false;
    }
    if (m_service)
        m_advertisement = std::make_unique<Platform::ServiceAdvertisement>(
            instanceName(m_service->endpointID()), serviceType, m_server->serverPort());
    return true;
}

quint16 TarselOSLinkListener::port() const
{
    return m_server ? m_server->serverPort() : 0;
}

void TarselOSLinkListener::accept(qintptr descriptor)
{
    auto *socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        ::close(int(descriptor));
        return;
    }
    if (!m_service || m_service->listener() != this) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    const QHostAddress source = handshakeSource(socket->peerAddress());
    makeRoomFor(source);
    m_handshakes.append({socket, source});

    socket->setSslConfiguration(m_configuration);
    // The key is handed out only for this computer's own endpoint id: any other identity fails the handshake.
    connect(socket, &QSslSocket::preSharedKeyAuthenticationRequired, this,
            [this](QSslPreSharedKeyAuthenticator *authenticator) {
                if (authenticator->identity() == m_identity)
                    authenticator->setPreSharedKey(m_key);
            });
    connect(socket, &QSslSocket::encrypted, this, [this, socket] { encrypted(socket); });
    connect(socket, &QAbstractSocket::errorOccurred, this, [this, socket] { forget(socket); });
    connect(socket, &QAbstractSocket::disconnected, this, [this, socket] { forget(socket); });
    QTimer::singleShot(handshakeTimeoutMs, socket, [self = QPointer(this), socket] {
        if (self)
            self->forget(socket);
    });
    socket->startServerEncryption();
}

void TarselOSLinkListener::makeRoomFor(const QHostAddress &source)
{
    qsizetype fromSource = 0;
    for (const Handshake &handshake : std::as_const(m_handshakes))
        fromSource += handshake.source == source ? 1 : 0;
    for (qsizetype i = 0; fromSource >= maximumHandshakesPerAddress && i < m_handshakes.size();) {
        if (m_handshakes[i].source == source) {
            drop(i);
            --fromSource;
        } else {
            ++i;
        }
    }
    while (m_handshakes.size() >= maximumHandshakes)
        drop(0);
}

void TarselOSLinkListener::drop(qsizetype index)
{
    const Handshake handshake = m_handshakes.takeAt(index);
    handshake.socket->disconnect(this);
    handshake.socket->abort();
    handshake.socket->deleteLater();
    ++m_droppedSinceLog;
    if (m_lastDropLog.isValid() && m_lastDropLog.elapsed() < dropLogIntervalMs)
        return;
    qCWarning(lcNearbyLink).noquote().nospace()
        << "[NearbyLink] Too many connections without a finished handshake (at most "
        << maximumHandshakesPerAddress << " per address, " << maximumHandshakes << " in all); dropped "
        << m_droppedSinceLog << " of the oldest, the last from " << handshake.source.toString() << ".";
    m_droppedSinceLog = 0;
    m_lastDropLog.start();
}

void TarselOSLinkListener::forget(QSslSocket *socket)
{
    for (qsizetype i = 0; i < m_handshakes.size(); ++i) {
        if (m_handshakes[i].socket != socket)
            continue;
        m_handshakes.removeAt(i);
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
        return;
    }
}

void TarselOSLinkListener::encrypted(QSslSocket *socket)
{
    bool open = false;
    for (qsizetype i = 0; i < m_handshakes.size() && !open; ++i) {
        if (m_handshakes[i].socket == socket) {
            m_handshakes.removeAt(i);
            open = true;
        }
    }
    if (!open)
        return;
    socket->disconnect(this);
    // A connection lives on when the listener is replaced: it ends by its own steps.
    socket->setParent(nullptr);
    if (!m_service || m_service->listener() != this) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    new TarselOSLinkConnection(socket, m_service);
}

} // namespace TarselMacCore

#include "moc_TarselOSLinkListener.cpp"
