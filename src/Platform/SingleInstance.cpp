#include "Platform/SingleInstance.h"

#include "Platform/Logging.h"
#include "Platform/OpenedUrl.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>

#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

namespace Platform {

namespace {

constexpr int connectTimeLimitMs = 1000;

// The user id of the process at the other end of a local socket; -1 when it cannot be read.
qint64 peerUserId(QLocalSocket *socket)
{
    const qintptr descriptor = socket->socketDescriptor();
    if (descriptor < 0)
        return -1;
#if defined(__APPLE__)
    uid_t uid = 0;
    gid_t gid = 0;
    if (getpeereid(int(descriptor), &uid, &gid) != 0)
        return -1;
    return qint64(uid);
#else
    struct ucred credentials {};
    socklen_t length = sizeof credentials;
    if (getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 ||
        length != sizeof credentials)
        return -1;
    return qint64(credentials.uid);
#endif
}

} // namespace

QString SingleInstance::defaultServerName()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        return QStringLiteral("tarsel-instance-%1").arg(getuid());
    return QDir(folder).filePath(QStringLiteral("tarsel-instance"));
}

SingleInstance::SingleInstance(QString serverName, QObject *parent)
    : QObject(parent)
    , m_serverName(std::move(serverName))
{
}

SingleInstance::~SingleInstance() = default;

QStringList SingleInstance::urlArguments(const QStringList &arguments)
{
    QStringList urls;
    for (const QString &argument : arguments) {
        if (OpenedUrl::isAcceptable(argument))
            urls.append(argument);
    }
    return urls;
}

bool SingleInstance::isListening() const
{
    return m_server && m_server->isListening();
}

SingleInstance::Role SingleInstance::start(const QStringList &urls)
{
    if (forward(urls))
        return Role::forwarded;
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // Nobody answered: a socket file left behind by a process that ended without cleaning up is stale.
    QLocalServer::removeServer(m_serverName);
    if (!m_server->listen(m_serverName)) {
        // Another process may have started listening in between.
        if (forward(urls))
            return Role::forwarded;
        qCWarning(lcOpenedUrls) << "[OpenedUrls] could not listen for later launches:"
                                << m_server->errorString();
        return Role::primary;
    }
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::accept);
    return Role::primary;
}

bool SingleInstance::forward(const QStringList &urls)
{
    QLocalSocket socket;
    socket.connectToServer(m_serverName);
    if (!socket.waitForConnected(connectTimeLimitMs))
        return false;
    QByteArray message;
    int count = 0;
    for (const QString &url : urls) {
        if (!OpenedUrl::isAcceptable(url) || count == maxUrlsPerConnection)
            continue;
        message += url.toLatin1() + '\n';
        ++count;
    }
    if (!message.isEmpty()) {
        socket.write(message);
        if (!socket.waitForBytesWritten(connectTimeLimitMs))
            return false;
    }
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(connectTimeLimitMs);
    return true;
}

void SingleInstance::accept()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        if (peerUserId(socket) != qint64(getuid())) {
            qCWarning(lcOpenedUrls) << "[OpenedUrls] refused a connection from another user";
            socket->abort();
            socket->deleteLater();
            continue;
        }
        socket->setProperty("urlsTaken", 0);
        socket->setReadBufferSize(OpenedUrl::maxBytes + 1);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket); });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        QTimer::singleShot(connectionTimeLimitMs, socket, [socket] { socket->abort(); });
        Q_EMIT activationRequested();
        readFrom(socket);
    }
}

void SingleInstance::readFrom(QLocalSocket *socket)
{
    while (socket->state() == QLocalSocket::ConnectedState) {
        if (!socket->canReadLine()) {
            // No line end within the longest URL plus its line break: too long, dropped unread.
            if (socket->bytesAvailable() > OpenedUrl::maxBytes) {
                qCInfo(lcOpenedUrls) << "[OpenedUrls] dropped an over-long forwarded URL";
                socket->abort();
            }
            return;
        }
        const QByteArray line = socket->readLine().chopped(1);
        const int taken = socket->property("urlsTaken").toInt();
        if (taken >= maxUrlsPerConnection) {
            socket->abort();
            return;
        }
        const QString url = QString::fromLatin1(line);
        // Latin-1 keeps every byte as one character, so a byte outside printable ASCII fails the check.
        if (!OpenedUrl::isAcceptable(url)) {
            qCInfo(lcOpenedUrls) << "[OpenedUrls] dropped a forwarded text that is not the application's URL";
            continue;
        }
        socket->setProperty("urlsTaken", taken + 1);
        const QPointer<QLocalSocket> guard(socket);
        Q_EMIT urlReceived(url);
        if (!guard)
            return;
    }
}

} // namespace Platform

#include "moc_SingleInstance.cpp"
