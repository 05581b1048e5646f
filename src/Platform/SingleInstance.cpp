#include "Platform/SingleInstance.h"

#include "Platform/Logging.h"
#include "Platform/OpenedUrl.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>

#include <optional>

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace Platform {

namespace {

// The line a later launch sends before its URLs to hand over its activation token. A token is the
// compositor's text: printable ASCII without spaces, at most a URL's length.
constexpr const char *activationTokenPrefix = "activation-token ";

bool isTokenText(const QByteArray &token)
{
    if (token.isEmpty() || token.size() > OpenedUrl::maxBytes)
        return false;
    for (const char c : token) {
        if (c <= ' ' || c > '~')
            return false;
    }
    return true;
}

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

// Why `folder` may not hold the socket; nothing when only this user can reach it: a folder, not a link to
// one, that this user owns and that nobody else may open.
std::optional<QString> privateFolderProblem(const QString &folder)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(folder).constData(), &info) != 0)
        return QStringLiteral("it cannot be read (%1)").arg(QString::fromLocal8Bit(std::strerror(errno)));
    if (!S_ISDIR(info.st_mode))
        return QStringLiteral("it is not a folder");
    if (info.st_uid != ::geteuid())
        return QStringLiteral("it belongs to another user (uid %1)").arg(info.st_uid);
    if ((info.st_mode & 077) != 0)
        return QStringLiteral("other users may open it (mode %1)")
            .arg(uint(info.st_mode & 07777), 4, 8, QLatin1Char('0'));
    return std::nullopt;
}

} // namespace

QString SingleInstance::defaultServerName()
{
    // Qt gives out the runtime folder only when it is this user's own with mode 0700; the same rule is
    // checked here again, since it is the one that the folder used without a runtime folder must meet.
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (!runtime.isEmpty() && !privateFolderProblem(runtime))
        return QDir(runtime).filePath(QStringLiteral("tarsel-instance"));
    // Without one, a folder of this user's own in the temporary folder. Anyone may make a name there first,
    // so a folder that is not this user's alone is refused, never used or changed: a socket in it could be
    // another user's, who would be handed this user's links and could end every later launch.
    const QString folder = QDir(QDir::tempPath()).filePath(QStringLiteral("tarsel-%1").arg(::geteuid()));
    if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0 && errno != EEXIST) {
        qCWarning(lcOpenedUrls).noquote()
            << "[OpenedUrls] Later launches cannot hand their links to this one:" << folder
            << "cannot be made:" << std::strerror(errno);
        return {};
    }
    if (const std::optional<QString> problem = privateFolderProblem(folder)) {
        qCWarning(lcOpenedUrls).noquote().nospace()
            << "[OpenedUrls] Later launches cannot hand their links to this one: " << folder
            << " is not this user's own folder, " << *problem << ".";
        return {};
    }
    return QDir(folder).filePath(QStringLiteral("instance"));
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
    // No folder of this user's own: this process runs alone, and later launches run on their own too.
    if (m_serverName.isEmpty())
        return Role::primary;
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
    // The links go only to this user's own process, whoever made the socket's name.
    const qint64 peer = peerUserId(&socket);
    if (peer != qint64(getuid())) {
        qCWarning(lcOpenedUrls).noquote().nospace()
            << "[OpenedUrls] Did not hand this launch's links to the program listening on " << m_serverName
            << ": it runs as another user (uid " << peer << ").";
        socket.abort();
        return false;
    }
    QByteArray message;
    // First, so that the window the running instance brings forward may be raised by the compositor.
    const QByteArray token = qgetenv("XDG_ACTIVATION_TOKEN");
    if (isTokenText(token))
        message += activationTokenPrefix + token + '\n';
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
        // A launch that sends nothing still asks for a window; one that sends its token first is raised
        // with it.
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] { activateFor(socket); });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        QTimer::singleShot(connectionTimeLimitMs, socket, [socket] { socket->abort(); });
        readFrom(socket);
    }
}

void SingleInstance::activateFor(QLocalSocket *socket)
{
    if (socket->property("activated").toBool())
        return;
    socket->setProperty("activated", true);
    Q_EMIT activationRequested();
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
        if (!socket->property("activated").toBool()) {
            if (line.startsWith(activationTokenPrefix) &&
                isTokenText(line.mid(qsizetype(std::strlen(activationTokenPrefix))))) {
                qputenv("XDG_ACTIVATION_TOKEN", line.mid(qsizetype(std::strlen(activationTokenPrefix))));
                activateFor(socket);
                continue;
            }
            const QPointer<QLocalSocket> guard(socket);
            activateFor(socket);
            if (!guard)
                return;
        }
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
