#include "TarselMacCore/Nearby/TarselOSLinkListener.h"

#include "TarselMacCore/Nearby/TarselOSLinkConnection.h"
#include "TarselMacCore/Nearby/TarselOSLinkService.h"

#include "TarselMacCore/Logging.h"

#include "Platform/ServiceAdvertisement.h"

#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QSslCipher>
#include <QSslPreSharedKeyAuthenticator>
#include <QSslSocket>
#include <QTcpServer>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <functional>
#include <utility>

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

// The listener's own thread: the listening socket, every handshake until it is encrypted, and the bounds.
class TarselOSLinkListener::Handshakes final : public QObject {
public:
    Handshakes(QByteArray key, QByteArray identity, QPointer<TarselOSLinkListener> owner, QThread *home)
        : m_key(std::move(key))
        , m_identity(std::move(identity))
        , m_owner(std::move(owner))
        , m_home(home)
    {
    }

    bool listen(quint16 *port, QString *error)
    {
        auto *server = new LinkTcpServer;
        server->setParent(this);
        server->onIncoming = [this](qintptr descriptor) { accept(descriptor); };
        m_server = server;
        m_server->setListenBacklogSize(listenBacklog);
        connect(m_server, &QTcpServer::acceptError, this, [this](QAbstractSocket::SocketError) {
            const QString description = m_server->errorString();
            QMetaObject::invokeMethod(
                m_owner.data(),
                [owner = m_owner, description] {
                    if (owner)
                        owner->acceptFailed(description);
                },
                Qt::QueuedConnection);
        });
        if (!m_server->listen(QHostAddress::Any, 0)) {
            *error = m_server->errorString();
            return false;
        }
        *port = m_server->serverPort();
        return true;
    }

    int open() const { return m_open.load(std::memory_order_relaxed); }

private:
    struct Handshake {
        QSslSocket *socket;
        // The peer's address, an IPv6 one cut to its /64 network: one machine holds a whole /64.
        QHostAddress source;
        // Told apart from a later handshake whose socket happens to sit at the same address.
        quint64 serial;
    };

    void accept(qintptr descriptor)
    {
        auto *socket = new QSslSocket(this);
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            ::close(int(descriptor));
            return;
        }
        const QHostAddress source = handshakeSource(socket->peerAddress());
        makeRoomFor(source);
        const quint64 serial = ++m_serial;
        m_handshakes.append({socket, source, serial});
        m_open.store(int(m_handshakes.size()), std::memory_order_relaxed);

        socket->setSslConfiguration(m_configuration);
        // The key is handed out only for this computer's own endpoint id: any other identity fails the
        // handshake.
        connect(socket, &QSslSocket::preSharedKeyAuthenticationRequired, this,
                [this](QSslPreSharedKeyAuthenticator *authenticator) {
                    if (authenticator->identity() == m_identity)
                        authenticator->setPreSharedKey(m_key);
                });
        connect(socket, &QSslSocket::encrypted, this, [this, serial] {
            // The socket is still inside its own signal: it moves once that is over.
            QMetaObject::invokeMethod(
                this, [this, serial] { handOver(serial); }, Qt::QueuedConnection);
        });
        connect(socket, &QAbstractSocket::errorOccurred, this, [this, serial] { forget(serial); });
        connect(socket, &QAbstractSocket::disconnected, this, [this, serial] { forget(serial); });
        QTimer::singleShot(handshakeTimeoutMs, this, [this, serial] { forget(serial); });
        socket->startServerEncryption();
    }

    // Counts one more handshake of `source` that did not finish (it failed, timed out or made room). The
    // counts of all halve every `failureWindow` of them, so they say what each address did of late; past
    // the bound of addresses, those with the lowest counts go first.
    void noteFailure(const QHostAddress &source)
    {
        ++m_failures[source];
        if (++m_failuresSinceDecay < failureWindow && m_failures.size() <= rememberedAddresses)
            return;
        m_failuresSinceDecay = 0;
        do {
            for (auto it = m_failures.begin(); it != m_failures.end();)
                it = (it.value() /= 2) == 0 ? m_failures.erase(it) : std::next(it);
        } while (m_failures.size() > rememberedAddresses);
    }

    // Room for one more handshake from `source`: its own oldest goes when it has its share open already;
    // past the bound in all, one of the address whose handshakes have failed most of late goes (of the
    // addresses that bad, the one with the most open; its oldest). A flood thus pushes out its own
    // handshakes, however many addresses it comes from, and not those of a peer that holds the key.
    void makeRoomFor(const QHostAddress &source)
    {
        qsizetype fromSource = 0;
        qsizetype oldestFromSource = -1;
        for (qsizetype i = 0; i < m_handshakes.size(); ++i) {
            if (m_handshakes[i].source != source)
                continue;
            if (oldestFromSource < 0)
                oldestFromSource = i;
            ++fromSource;
        }
        if (fromSource >= maximumHandshakesPerAddress) {
            drop(oldestFromSource);
            return;
        }
        if (m_handshakes.size() < maximumHandshakes)
            return;
        QHash<QHostAddress, int> openFrom;
        for (const Handshake &handshake : std::as_const(m_handshakes))
            ++openFrom[handshake.source];
        const auto weight = [&](qsizetype i) {
            const QHostAddress &from = m_handshakes[i].source;
            return std::pair(m_failures.value(from), openFrom.value(from));
        };
        qsizetype victim = 0;
        for (qsizetype i = 1; i < m_handshakes.size(); ++i) {
            if (weight(i) > weight(victim))
                victim = i;
        }
        drop(victim);
    }

    void drop(qsizetype index)
    {
        const Handshake handshake = m_handshakes.takeAt(index);
        m_open.store(int(m_handshakes.size()), std::memory_order_relaxed);
        handshake.socket->disconnect(this);
        handshake.socket->abort();
        handshake.socket->deleteLater();
        noteFailure(handshake.source);
        noteDropped(handshake.source);
    }

    void noteDropped(const QHostAddress &source)
    {
        ++m_droppedSinceLog;
        if (m_lastDropLog.isValid() && m_lastDropLog.elapsed() < dropLogIntervalMs)
            return;
        qCWarning(lcNearbyLink).noquote().nospace()
            << "[NearbyLink] Too many connections without a finished handshake (at most "
            << maximumHandshakesPerAddress << " per address, " << maximumHandshakes << " in all); dropped "
            << m_droppedSinceLog << ", the last from " << source.toString() << ".";
        m_droppedSinceLog = 0;
        m_lastDropLog.start();
    }

    qsizetype indexOf(quint64 serial) const
    {
        for (qsizetype i = 0; i < m_handshakes.size(); ++i) {
            if (m_handshakes[i].serial == serial)
                return i;
        }
        return -1;
    }

    void forget(quint64 serial)
    {
        const qsizetype index = indexOf(serial);
        if (index < 0)
            return;
        const Handshake handshake = m_handshakes.takeAt(index);
        m_open.store(int(m_handshakes.size()), std::memory_order_relaxed);
        handshake.socket->disconnect(this);
        handshake.socket->abort();
        handshake.socket->deleteLater();
        noteFailure(handshake.source);
    }

    // An encrypted connection goes to the service's thread, where its request is read and answered.
    void handOver(quint64 serial)
    {
        const qsizetype index = indexOf(serial);
        if (index < 0)
            return;
        const Handshake handshake = m_handshakes.takeAt(index);
        QSslSocket *socket = handshake.socket;
        m_open.store(int(m_handshakes.size()), std::memory_order_relaxed);
        socket->disconnect(this);
        if (socket->state() != QAbstractSocket::ConnectedState) {
            socket->abort();
            socket->deleteLater();
            noteFailure(handshake.source);
            return;
        }
        socket->setParent(nullptr);
        socket->moveToThread(m_home);
        QMetaObject::invokeMethod(
            socket,
            [socket, owner = m_owner] {
                if (owner) {
                    owner->takeEncrypted(socket);
                } else {
                    socket->abort();
                    socket->deleteLater();
                }
            },
            Qt::QueuedConnection);
    }

    const QByteArray m_key;
    const QByteArray m_identity;
    const QPointer<TarselOSLinkListener> m_owner;
    QThread *const m_home;
    QTcpServer *m_server = nullptr;
    QSslConfiguration m_configuration = serverConfiguration();
    // Oldest first.
    QList<Handshake> m_handshakes;
    std::atomic<int> m_open{0};
    quint64 m_serial = 0;
    QHash<QHostAddress, quint32> m_failures;
    int m_failuresSinceDecay = 0;
    // Handshakes dropped for room since the last log line, and when that line was written.
    qint64 m_droppedSinceLog = 0;
    QElapsedTimer m_lastDropLog;
};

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
    , m_thread(new QThread)
{
    m_handshakes =
        new Handshakes(std::move(key), service.endpointID().toUtf8(), QPointer(this), QObject::thread());
    m_handshakes->moveToThread(m_thread);
    // The handshakes end with their thread, on it; connections already handed over live on.
    connect(m_thread, &QThread::finished, m_handshakes, &QObject::deleteLater);
    m_thread->setObjectName(QStringLiteral("NearbyLinkHandshakes"));
    m_thread->start();
}

TarselOSLinkListener::~TarselOSLinkListener()
{
    m_thread->quit();
    m_thread->wait();
    delete m_thread;
}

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
    bool listening = false;
    QString reason;
    quint16 port = 0;
    QMetaObject::invokeMethod(
        m_handshakes, [&] { listening = m_handshakes->listen(&port, &reason); },
        Qt::BlockingQueuedConnection);
    if (!listening) {
        if (error)
            *error = reason;
        return false;
    }
    m_port = port;
    if (m_service)
        m_advertisement = std::make_unique<Platform::ServiceAdvertisement>(
            instanceName(m_service->endpointID()), serviceType, m_port);
    return true;
}

int TarselOSLinkListener::openHandshakes() const
{
    return m_handshakes->open();
}

void TarselOSLinkListener::acceptFailed(const QString &description)
{
    if (m_service)
        m_service->listenerFailed(this, description);
}

void TarselOSLinkListener::takeEncrypted(QSslSocket *socket)
{
    if (!m_service || m_service->listener() != this) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    new TarselOSLinkConnection(socket, m_service);
}

} // namespace TarselMacCore

#include "moc_TarselOSLinkListener.cpp"
