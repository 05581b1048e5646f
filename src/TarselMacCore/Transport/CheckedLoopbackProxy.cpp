/*
 * Sends the application's plain HTTP and loopback traffic through a private SOCKS5 relay that
 * connects only to listeners of the same user on this machine. `Factory::queryProxy` picks the
 * relay's proxy for URLs that `carries` accepts, and the first use starts the relay on a thread of
 * its own. There a `Listener` hands each accepted client to a `Tunnel`, which takes it through
 * greeting, credentials and request, checks who owns the far end, and then copies bytes both ways.
 * The random user name and password made at start are shared by the listener and the proxy object,
 * so other local programs cannot use the relay.
 */
#include "TarselMacCore/Transport/CheckedLoopbackProxy.h"

#include "Platform/LoopbackListener.h"

#include <QCoreApplication>
#include <QHostInfo>
#include <QPointer>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QtEndian>

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace TarselMacCore::CheckedLoopbackProxy {

namespace {

// Answers of a SOCKS5 relay to a connection request.
enum class Reply : char {
    succeeded = 0x00,
    failed = 0x01,
    notAllowed = 0x02,
    networkUnreachable = 0x03,
    hostUnreachable = 0x04,
    refused = 0x05,
    commandNotSupported = 0x07,
    addressTypeNotSupported = 0x08,
};

// 16 random bytes from the system's generator become 32 hexadecimal characters, which fit the
// one-byte length fields of the SOCKS5 credentials.
QByteArray secret()
{
    QByteArray bytes(16, '\0');
    QRandomGenerator::system()->generate(bytes.begin(), bytes.end());
    return bytes.toHex();
}

bool sameSecret(const QByteArray &given, const QByteArray &expected)
{
    if (given.size() != expected.size())
        return false;
    // Differences are gathered over the full length instead of stopping at the first one, so the
    // time taken does not tell how many leading characters were right.
    char difference = 0;
    for (qsizetype i = 0; i < given.size(); ++i)
        difference = char(difference | (given.at(i) ^ expected.at(i)));
    return difference == 0;
}

// One client of the relay: the handshake, then the bytes of one connection both ways.
class Tunnel final : public QObject {
public:
    Tunnel(QTcpSocket *client, QByteArray user, QByteArray password)
        : m_client(client)
        , m_user(std::move(user))
        , m_password(std::move(password))
    {
        // The socket arrives as a child of the server. Taking it over ties its life to this
        // tunnel, which has no parent and ends itself through `deleteLater`.
        m_client->setParent(this);
        connect(m_client, &QTcpSocket::readyRead, this, &Tunnel::clientReadable);
        connect(m_client, &QTcpSocket::disconnected, this, &Tunnel::clientGone);
        // An error that leaves the socket connected is ignored. When `disconnected` is emitted
        // too, `clientGone` runs twice, which does no harm because a repeated `deleteLater`
        // deletes once.
        connect(m_client, &QTcpSocket::errorOccurred, this, [this] {
            if (m_client->state() == QAbstractSocket::UnconnectedState)
                clientGone();
        });
    }

    ~Tunnel() override
    {
        if (m_upstreamCopy >= 0)
            ::close(m_upstreamCopy);
    }

private:
    // The stages advance in this order, and any of them may jump to `closing`, which is never
    // left.
    enum class Stage { greeting, credentials, request, connecting, open, closing };

    void clientReadable()
    {
        m_pending += m_client->readAll();
        // One read may hold several handshake messages, or half of one. The loop goes on while a
        // step changes the stage and stops when a step leaves it as it was.
        for (;;) {
            const Stage before = m_stage;
            switch (m_stage) {
            case Stage::greeting:
                greeting();
                break;
            case Stage::credentials:
                credentials();
                break;
            case Stage::request:
                request();
                break;
            case Stage::connecting:
                return; // kept until the far end is known to be ours
            case Stage::open:
                if (!m_pending.isEmpty())
                    m_upstream->write(std::exchange(m_pending, {}));
                return;
            case Stage::closing:
                m_pending.clear();
                return;
            }
            if (m_stage == before)
                return; // waiting for more bytes
        }
    }

    void greeting()
    {
        // Each handshake step returns without consuming anything until its whole message is there,
        // so it can simply be run again when more bytes arrive.
        if (m_pending.size() < 2)
            return;
        const int methods = quint8(m_pending.at(1));
        if (m_pending.at(0) != 0x05) {
            close();
            return;
        }
        if (m_pending.size() < 2 + methods)
            return;
        // The message is the version, a count and that many method bytes: 05 01 02 offers one
        // method, the password, and takes 2 + 1 = 3 bytes.
        const bool offersPassword = m_pending.mid(2, methods).contains('\x02');
        m_pending.remove(0, 2 + methods);
        if (!offersPassword) {
            // The length is given explicitly here and in the other replies, because a reply may
            // contain zero bytes that would end a C string.
            m_client->write(QByteArray("\x05\xff", 2));
            close();
            return;
        }
        m_client->write(QByteArray("\x05\x02", 2));
        m_stage = Stage::credentials;
    }

    void credentials()
    {
        if (m_pending.size() < 2)
            return;
        // The layout is version, user length, user, password length, password. With two
        // 32-character secrets the password length stands at index 34, the password starts at 35,
        // and the message takes 67 bytes.
        const int userLength = quint8(m_pending.at(1));
        if (m_pending.size() < 3 + userLength)
            return;
        const int passwordLength = quint8(m_pending.at(2 + userLength));
        if (m_pending.size() < 3 + userLength + passwordLength)
            return;
        const QByteArray user = m_pending.mid(2, userLength);
        const QByteArray password = m_pending.mid(3 + userLength, passwordLength);
        const bool accepted =
            m_pending.at(0) == 0x01 && sameSecret(user, m_user) && sameSecret(password, m_password);
        // The message is removed before the answer, so that whatever remains is the start of the
        // request.
        m_pending.remove(0, 3 + userLength + passwordLength);
        m_client->write(accepted ? QByteArray("\x01\x00", 2) : QByteArray("\x01\x01", 2));
        if (!accepted) {
            close();
            return;
        }
        m_stage = Stage::request;
    }

    void request()
    {
        // Five bytes are needed because the fifth holds the length when the address is a host
        // name.
        if (m_pending.size() < 5)
            return;
        const char kind = m_pending.at(3);
        qsizetype addressLength = 0;
        if (kind == 0x01)
            addressLength = 4;
        else if (kind == 0x04)
            addressLength = 16;
        else if (kind == 0x03)
            addressLength = 1 + quint8(m_pending.at(4));
        else
            return answer(Reply::addressTypeNotSupported);
        // Four header bytes, the address and two port bytes. For "localhost" that is 16 bytes with
        // the port at 14 and 15, where 1F 90 reads as 8080.
        if (m_pending.size() < 4 + addressLength + 2)
            return;
        if (m_pending.at(0) != 0x05 || m_pending.at(1) != 0x01)
            return answer(Reply::commandNotSupported);
        const QByteArray address = m_pending.mid(4, addressLength);
        m_port =
            quint16((quint8(m_pending.at(4 + addressLength)) << 8) | quint8(m_pending.at(5 + addressLength)));
        // Bytes after the request already belong to the connection and stay in `m_pending` until
        // the far end is accepted.
        m_pending.remove(0, 4 + addressLength + 2);

        QList<QHostAddress> candidates;
        if (kind == 0x01) {
            candidates << QHostAddress(qFromBigEndian<quint32>(address.constData()));
        } else if (kind == 0x04) {
            candidates << QHostAddress(reinterpret_cast<const quint8 *>(address.constData()));
        } else {
            // The first byte is the length. An address written as text is taken as it is and skips
            // the look-up.
            const QString host = QString::fromLatin1(address.mid(1));
            QHostAddress literal;
            if (literal.setAddress(host)) {
                candidates << literal;
            } else {
                // This relay runs on a thread of its own: a blocking look-up holds up only its own clients.
                const QHostInfo info = QHostInfo::fromName(host);
                candidates = info.addresses();
                if (candidates.isEmpty())
                    return answer(Reply::hostUnreachable);
            }
        }
        // A single address outside loopback refuses the whole request, even if the name also has
        // loopback addresses. Since `carries` accepts every "http" URL, plain HTTP to a remote
        // host ends here.
        for (const QHostAddress &candidate : std::as_const(candidates)) {
            if (!candidate.isLoopback())
                return answer(Reply::notAllowed);
        }
        // Asked before connecting, so that a port another user holds is not even connected to; asked
        // again of the connection itself, which no one can take over.
        bool nothingListens = true;
        for (const QHostAddress &candidate : std::as_const(candidates)) {
            const Platform::LoopbackListener listener = Platform::LoopbackListener::of(candidate, m_port);
            if (listener.owner == Platform::LoopbackListener::Owner::nobody)
                continue;
            nothingListens = false;
            if (listener.isOurs()) {
                connectTo(candidate);
                return;
            }
        }
        answer(nothingListens ? Reply::refused : Reply::notAllowed);
    }

    void connectTo(const QHostAddress &address)
    {
        m_stage = Stage::connecting;
        m_upstream = new QTcpSocket(this);
        // Without this the socket would follow the application-wide proxy settings instead of
        // going straight to the address that was checked.
        m_upstream->setProxy(QNetworkProxy::NoProxy);
        connect(m_upstream, &QTcpSocket::connected, this, &Tunnel::upstreamConnected);
        connect(m_upstream, &QTcpSocket::errorOccurred, this, &Tunnel::upstreamFailed);
        connect(m_upstream, &QTcpSocket::readyRead, this, [this] { m_client->write(m_upstream->readAll()); });
        connect(m_upstream, &QTcpSocket::disconnected, this, &Tunnel::upstreamGone);
        m_upstream->connectToHost(address, m_port);
    }

    void upstreamConnected()
    {
        // An owner that cannot be determined counts as a stranger. No client byte has been written
        // to the far end yet, since `clientReadable` holds them back while connecting.
        const std::optional<uint> owner =
            Platform::LoopbackListener::peerOwner(int(m_upstream->socketDescriptor()));
        if (!owner || *owner != uint(::geteuid())) {
            // Another program took the port between the check and the connection: it gets nothing.
            m_upstream->abort();
            return answer(Reply::notAllowed);
        }
        QByteArray reply("\x05\x00\x00\x01\x7f\x00\x00\x01", 8);
        const quint16 local = m_upstream->localPort();
        reply += char(local >> 8);
        reply += char(local & 0xff);
        m_client->write(reply);
        // The copy must be taken while the socket is connected, because Qt gives up its own
        // descriptor on disconnection. If copying fails the value is -1, and a later end is
        // treated as an ordinary close.
        m_upstreamCopy = ::fcntl(int(m_upstream->socketDescriptor()), F_DUPFD_CLOEXEC, 0);
        m_stage = Stage::open;
        if (!m_pending.isEmpty())
            m_upstream->write(std::exchange(m_pending, {}));
    }

    void upstreamFailed(QAbstractSocket::SocketError error)
    {
        if (m_stage == Stage::open)
            return upstreamGone(); // a reset ends a connection without `disconnected`
        // After `closing` the client has had its answer, and a second one would corrupt the
        // protocol.
        if (m_stage != Stage::connecting)
            return;
        switch (error) {
        case QAbstractSocket::ConnectionRefusedError:
            return answer(Reply::refused);
        case QAbstractSocket::NetworkError:
            return answer(Reply::networkUnreachable);
        case QAbstractSocket::HostNotFoundError:
            return answer(Reply::hostUnreachable);
        default:
            return answer(Reply::failed);
        }
    }

    void upstreamGone()
    {
        // This also absorbs the `disconnected` that may follow the abort in `upstreamConnected`,
        // where the stage is still `connecting`, and a second report of an end already handled.
        if (m_stage != Stage::open)
            return;
        // Bytes that arrived just before the end are still in the buffer, and the tail of a
        // response would be lost without this read.
        m_client->write(m_upstream->readAll());
        if (upstreamWasReset()) {
            // A reset is passed on as one: the network manager makes a request again after a reset as it
            // would with no relay between, not as after a connection that was closed.
            const linger now{1, 0};
            ::setsockopt(int(m_client->socketDescriptor()), SOL_SOCKET, SO_LINGER, &now, sizeof now);
            // Set before the abort, which can emit signals that call back into this object at
            // once. With lingering on and zero seconds, closing the socket sends a reset instead
            // of an orderly end.
            m_stage = Stage::closing;
            m_client->abort();
            deleteLater();
            return;
        }
        close();
    }

    // Qt reports a reset and a close of the far end alike; the kernel's state of the socket, kept open by
    // a copy of its descriptor, tells them apart.
    bool upstreamWasReset() const
    {
        // After a reset the kernel has the socket in `TCP_CLOSE`, while an orderly end from the
        // far side leaves it in a state such as `TCP_CLOSE_WAIT`. If the query fails the end
        // counts as orderly.
        tcp_info info{};
        socklen_t length = sizeof info;
        return m_upstreamCopy >= 0 &&
               ::getsockopt(m_upstreamCopy, IPPROTO_TCP, TCP_INFO, &info, &length) == 0 &&
               info.tcpi_state == TCP_CLOSE;
    }

    void clientGone()
    {
        // There is no upstream socket yet if the client leaves during the handshake.
        if (m_upstream)
            m_upstream->disconnectFromHost();
        m_stage = Stage::closing;
        deleteLater();
    }

    // A failed request's answer, after which the client's connection ends.
    void answer(Reply reply)
    {
        QByteArray bytes("\x05", 1);
        bytes += char(reply);
        // Reserved byte, IPv4 type, then a zero address and port, which makes ten bytes like the
        // success reply. A refusal reads 05 05 00 01 and six zeros.
        bytes += QByteArray("\x00\x01\x00\x00\x00\x00\x00\x00", 8);
        m_client->write(bytes);
        close();
    }

    void close()
    {
        m_stage = Stage::closing;
        m_pending.clear();
        m_client->disconnectFromHost();
        // Normally written bytes are flushed first and `disconnected` then leads to `clientGone`.
        // A socket that is already unconnected will send no further signal, so the tunnel has to
        // schedule its own deletion here.
        if (m_client->state() == QAbstractSocket::UnconnectedState)
            deleteLater();
    }

    QTcpSocket *m_client;
    QTcpSocket *m_upstream = nullptr;
    // -1 means there is no copy. Otherwise this tunnel owns the descriptor and closes it in the
    // destructor.
    int m_upstreamCopy = -1;
    QByteArray m_user;
    QByteArray m_password;
    // Bytes from the client that are neither parsed nor passed on yet.
    QByteArray m_pending;
    // In host byte order, set by `request` before `connectTo` uses it.
    quint16 m_port = 0;
    Stage m_stage = Stage::greeting;
};

// Accepts clients and gives each a tunnel with the shared credentials. It lives on the relay's
// thread, and so do the tunnels it creates.
class Listener final : public QTcpServer {
public:
    Listener(QByteArray user, QByteArray password)
        : m_user(std::move(user))
        , m_password(std::move(password))
    {
        setMaxPendingConnections(256);
        connect(this, &QTcpServer::newConnection, this, [this] {
            // One signal may stand for several waiting connections, so the queue is emptied each
            // time.
            while (QTcpSocket *client = nextPendingConnection())
                new Tunnel(client, m_user, m_password);
        });
    }

private:
    QByteArray m_user;
    QByteArray m_password;
};

// Made once and kept for the life of the process. `proxy` is filled in before the relay is handed
// out and is then only copied.
struct Relay {
    QThread *thread = nullptr;
    QNetworkProxy proxy;
};

Relay *startRelay()
{
    auto *relay = new Relay;
    const QByteArray user = secret();
    const QByteArray password = secret();
    relay->thread = new QThread;
    relay->thread->setObjectName(QStringLiteral("loopback relay"));
    auto *listener = new Listener(user, password);
    // The listener has to move before it listens, so that its socket and the clients' sockets
    // belong to the relay's thread.
    listener->moveToThread(relay->thread);
    QObject::connect(relay->thread, &QThread::finished, listener, &QObject::deleteLater);
    relay->thread->start();
    quint16 port = 0;
    // The blocking call makes `port` ready before it is read below and keeps the captured
    // reference valid. If listening fails the port stays 0, and carried requests fail instead of
    // going out directly.
    QMetaObject::invokeMethod(
        listener,
        [listener, &port] {
            if (listener->listen(QHostAddress::LocalHost, 0))
                port = listener->serverPort();
        },
        Qt::BlockingQueuedConnection);
    relay->proxy = QNetworkProxy(QNetworkProxy::Socks5Proxy, QStringLiteral("127.0.0.1"), port,
                                 QString::fromLatin1(user), QString::fromLatin1(password));
    // The relay is asked for the host as it is written, and looks it up itself.
    relay->proxy.setCapabilities(QNetworkProxy::TunnelingCapability |
                                 QNetworkProxy::HostNameLookupCapability);
    if (QCoreApplication::instance()) {
        // A post routine is a plain function pointer, so the lambda cannot capture the relay and
        // reaches it through a static. It runs as the application object is destroyed and waits
        // for the thread to end.
        static Relay *stopping = relay;
        qAddPostRoutine([] {
            stopping->thread->quit();
            stopping->thread->wait();
        });
    }
    return relay;
}

Relay &relay()
{
    // Initialisation of a local static happens once, even when several threads ask first at the
    // same time; the others wait until the relay is listening.
    static Relay *started = startRelay();
    return *started;
}

} // namespace

QNetworkProxy proxy()
{
    return relay().proxy;
}

bool carries(const QUrl &url)
{
    if (url.scheme() == u"http")
        return true;
    const QString host = url.host();
    return host.compare(u"localhost", Qt::CaseInsensitive) == 0 || QHostAddress(host).isLoopback();
}

QList<QNetworkProxy> Factory::queryProxy(const QNetworkProxyQuery &query)
{
    // The relay is the sole entry returned, so a refusal by it does not fall back to a direct
    // connection.
    if (carries(query.url()))
        return {proxy()};
    return QNetworkProxyFactory::proxyForQuery(query);
}

} // namespace TarselMacCore::CheckedLoopbackProxy
