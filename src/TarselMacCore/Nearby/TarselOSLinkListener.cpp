#include "TarselMacCore/Nearby/TarselOSLinkListener.h"

#include "TarselMacCore/Nearby/TarselOSLinkConnection.h"
#include "TarselMacCore/Nearby/TarselOSLinkService.h"

#include "Platform/ServiceAdvertisement.h"

#include <QHostAddress>
#include <QSslCipher>
#include <QSslPreSharedKeyAuthenticator>
#include <QSslServer>
#include <QSslSocket>

namespace TarselMacCore {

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
    m_server = new QSslServer(this);
    m_server->setSslConfiguration(serverConfiguration());
    // The key is handed out only for this computer's own endpoint id: any other identity fails the handshake.
    connect(m_server, &QSslServer::preSharedKeyAuthenticationRequired, this,
            [this](QSslSocket *, QSslPreSharedKeyAuthenticator *authenticator) {
                if (authenticator->identity() == m_identity)
                    authenticator->setPreSharedKey(m_key);
            });
    connect(m_server, &QTcpServer::pendingConnectionAvailable, this, &TarselOSLinkListener::acceptPending);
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

void TarselOSLinkListener::acceptPending()
{
    while (m_server->hasPendingConnections()) {
        auto *socket = qobject_cast<QSslSocket *>(m_server->nextPendingConnection());
        if (!socket)
            continue;
        // A connection lives on when the listener is replaced: it ends by its own steps.
        socket->setParent(nullptr);
        if (!m_service || m_service->listener() != this) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        new TarselOSLinkConnection(socket, m_service);
    }
}

} // namespace TarselMacCore

#include "moc_TarselOSLinkListener.cpp"
