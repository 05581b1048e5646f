/*
 * Keeps a set number of TLS attempts going against a loopback port. Each `connectOne` opens one
 * socket, and the end of that attempt queues the next call, so the number in flight holds until
 * the limit or the stop flag. The sockets live on the flood's own thread, and `State` is shared
 * with the thread that owns the flood.
 */
#include "support/NearbyLinkFlood.h"

#include <QHostAddress>
#include <QSslCipher>
#include <QSslConfiguration>
#include <QSslPreSharedKeyAuthenticator>
#include <QSslSocket>
#include <QThread>

namespace TestSupport {

namespace {

class Flooder final : public QObject {
public:
    Flooder(std::shared_ptr<NearbyLinkFlood::State> state, quint16 port, int sources)
        : m_state(std::move(state))
        , m_port(port)
        , m_sources(sources)
    {
        m_configuration = QSslConfiguration::defaultConfiguration();
        m_configuration.setProtocol(QSsl::TlsV1_2);
        m_configuration.setCiphers({QSslCipher(QStringLiteral("PSK-AES128-GCM-SHA256"))});
        m_configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    }

    void connectOne()
    {
        // Calls run one at a time on the flooder's thread, so none can come between this check and
        // the count below and pass the limit.
        if (m_state->stopping.load() || m_state->started.load() >= m_state->limit)
            return;
        const qint64 number = m_state->started.fetch_add(1);
        auto *socket = new QSslSocket(this);
        socket->setSslConfiguration(m_configuration);
        connect(socket, &QSslSocket::preSharedKeyAuthenticationRequired, socket,
                [](QSslPreSharedKeyAuthenticator *authenticator) {
                    authenticator->setIdentity("not-this-computer");
                    authenticator->setPreSharedKey(QByteArray(32, 'x'));
                });
        const auto ended = [this, socket] {
            // One attempt can report an error and then a disconnect; the property lets only the
            // first start a successor.
            if (socket->property("ended").toBool())
                return;
            socket->setProperty("ended", true);
            socket->disconnect(this);
            socket->deleteLater();
            QMetaObject::invokeMethod(
                this, [this] { connectOne(); }, Qt::QueuedConnection);
        };
        connect(socket, &QAbstractSocket::errorOccurred, this, ended);
        connect(socket, &QAbstractSocket::disconnected, this, ended);
        connect(socket, &QSslSocket::encrypted, this, ended);
        socket->bind(QHostAddress(quint32(0x7f000002u + quint32(number % m_sources))));
        socket->connectToHostEncrypted(QStringLiteral("127.0.0.1"), m_port);
    }

private:
    std::shared_ptr<NearbyLinkFlood::State> m_state;
    quint16 m_port;
    int m_sources;
    QSslConfiguration m_configuration;
};

} // namespace

NearbyLinkFlood::NearbyLinkFlood(quint16 port, int sources, int concurrent, qint64 limit)
    : m_state(std::make_shared<State>())
    , m_thread(new QThread)
{
    // Not atomic, so it is set before the thread starts and only read afterwards.
    m_state->limit = limit;
    auto *flooder = new Flooder(m_state, port, qMax(1, sources));
    flooder->moveToThread(m_thread);
    QObject::connect(m_thread, &QThread::finished, flooder, &QObject::deleteLater);
    m_thread->start();
    for (int i = 0; i < concurrent; ++i)
        QMetaObject::invokeMethod(
            flooder, [flooder] { flooder->connectOne(); }, Qt::QueuedConnection);
}

NearbyLinkFlood::~NearbyLinkFlood()
{
    m_state->stopping.store(true);
    m_thread->quit();
    // The flooder and its child sockets are deleted as the thread finishes, so they are gone once
    // this returns.
    m_thread->wait();
    delete m_thread;
}

} // namespace TestSupport
