/*
 * Finds the driver program, runs it or attaches to a running one, and publishes how to reach it as
 * a connection saved to disk. Embedded mode launches a child once permissions are granted and
 * waits for its socket; standalone mode only probes a socket that another process serves. Results
 * go through publish, which saves before it announces. m_daemon marks the child this object still
 * stands behind, and clearing it before ending that child keeps the exit handler quiet. Coroutines
 * recheck a guarded pointer after a wait, because the object may be gone by then.
 */
#include "TarselMacCore/Computer/ComputerUse.h"

#include "TarselMacCore/Computer/MacComputerAccess.h"

#include "Platform/UserFolders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include <QCoro/QCoroProcess>
#include <QCoro/QCoroTimer>

#include <stdexcept>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace TarselMacCore {

namespace {

// The reason published by initialize, and by restart before its new start.
const QString accessOff = QStringLiteral("computer-access-off");

// Used in both modes: the published connection carries it for the MCP command, and an embedded
// driver is also launched with it.
QMap<QString, QString> telemetryEnv()
{
    return {{QStringLiteral("JYX_DRIVER_RS_TELEMETRY_ENABLED"), QStringLiteral("0")}};
}

// QFileInfo follows links, so a link to a program counts; a folder does not, even though its
// execute bit is set.
bool isExecutableFile(const QString &path)
{
    const QFileInfo file(path);
    return file.isFile() && file.isExecutable();
}

// Makes the driver's folder private: whoever reaches its socket sees the screen and types. A folder of
// another user is refused; one of this user is tightened to 0700. The reason when refused.
std::optional<QString> preparePrivateFolder(const QString &path)
{
    // The result is not checked, because the lstat below finds out whether a folder stands there.
    QDir().mkpath(path);
    struct stat info {};
    const QByteArray native = QFile::encodeName(path);
    if (::lstat(native.constData(), &info) != 0 || !S_ISDIR(info.st_mode))
        return std::nullopt; // the launch reports what is wrong with it
    if (info.st_uid != ::geteuid())
        return QStringLiteral("embedded host failed: the folder ") + path +
               QStringLiteral(" belongs to another user");
    // The mask covers the set-id and sticky bits as well as the nine permission bits, so both 0755
    // and 01700 are reset to 0700.
    if ((info.st_mode & 07777) != 0700)
        ::chmod(native.constData(), 0700);
    return std::nullopt;
}

} // namespace

ComputerUse::Options ComputerUse::Options::system()
{
    Options options;
    // Found relative to the program: one in /usr/bin looks for /usr/share/tarsel. Without that
    // folder the option is not set here.
    const QString resources =
        QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../share/tarsel"));
    if (QFileInfo(resources).isDir())
        options.resources = QDir::cleanPath(resources);
    return options;
}

ComputerUse::ComputerUse(QString userData, QMap<QString, QString> environment, Log log, QObject *parent)
    : ComputerUse(std::move(userData), std::move(environment), std::move(log), Options(), parent)
{
}

// m_probe is built from m_options and m_environment, and m_store from m_userData, so those members
// must be declared before them; the parameters themselves have been moved from by then. An empty
// log becomes a function that does nothing, because calling an empty std::function throws.
ComputerUse::ComputerUse(QString userData, QMap<QString, QString> environment, Log log, Options options,
                         QObject *parent)
    : QObject(parent)
    , m_userData(std::move(userData))
    , m_environment(std::move(environment))
    , m_log(log ? std::move(log) : Log([](const QString &) {}))
    , m_options(std::move(options))
    , m_probe(m_options.probe ? m_options.probe : Platform::DesktopPermissionProbe::session(m_environment))
    , m_store{m_userData}
{
    // On quit this ends the child and saves an unavailable connection, so the file does not go on
    // naming a socket of a driver that is being shut down.
    if (QCoreApplication *app = QCoreApplication::instance()) {
        connect(app, &QCoreApplication::aboutToQuit, this,
                [this] { stop(QStringLiteral("desktop-host-stopped")); });
    }
}

QString ComputerUse::defaultUserData()
{
    return Platform::UserFolders::data();
}

// Adopts the value only after it was saved, so memory does not claim a connection that the file
// lacks. When saving throws, the child is ended and the state becomes unavailable; that fallback
// stays in memory only. The change is announced either way.
void ComputerUse::publish(const JyxConnection &value)
{
    try {
        m_store.persist(value);
        m_connection = value;
    } catch (const std::exception &error) {
        const QString description = QString::fromUtf8(error.what());
        m_log(QStringLiteral("could not write jyx-connection.json: ") + description);
        if (QProcess *daemon = m_daemon) {
            // Cleared first, so that the coming exit does not make driverExited publish over the
            // reason set below.
            m_daemon = nullptr;
            if (daemon->state() != QProcess::NotRunning)
                daemon->terminate();
            daemon->closeWriteChannel();
        }
        m_connection = JyxConnection::unavailable(QStringLiteral("could not save computer access state: ") +
                                                  description);
    }
    Q_EMIT changed();
}

// While this flag is true, a further call of start returns at once.
void ComputerUse::setStarting(bool starting)
{
    m_starting = starting;
    Q_EMIT changed();
}

// Acts on the first call only. It overwrites a connection saved by an earlier run, then reads the
// permissions without a prompt. The task is not awaited: a QCoro task begins at once and goes on
// from the event loop after this returns.
void ComputerUse::initialize()
{
    if (m_initialized)
        return;
    m_initialized = true;
    publish(JyxConnection::unavailable(accessOff));
    auto refresh = refreshPermissions(false);
    Q_UNUSED(refresh);
}

// The first usable candidate wins: the override, the resources folder, the repository build, then
// the system paths. An override that names no executable file is passed over without a report.
std::optional<QString> ComputerUse::driverBinary() const
{
    QStringList candidates;
    if (m_environment.contains(QStringLiteral("JYX_DRIVER_PATH")))
        candidates << m_environment.value(QStringLiteral("JYX_DRIVER_PATH"));
    if (m_options.resources)
        candidates << QDir(*m_options.resources).filePath(QStringLiteral("jyx-driver"));
    if (m_environment.contains(QStringLiteral("TARSEL_REPO_ROOT")))
        candidates << QDir(m_environment.value(QStringLiteral("TARSEL_REPO_ROOT")))
                          .filePath(QStringLiteral("dist-native/jyx-driver"));
    candidates << QStringLiteral("/usr/local/bin/jyx-driver") << QStringLiteral("/usr/bin/jyx-driver");
    for (const QString &candidate : std::as_const(candidates)) {
        // A relative candidate is resolved against the current folder, so the result does not
        // depend on it later.
        if (!candidate.isEmpty() && isExecutableFile(candidate))
            return QFileInfo(candidate).absoluteFilePath();
    }
    return std::nullopt;
}

// Embedded is the default; only the exact value "1" selects standalone, while "0" or "true" does
// not.
bool ComputerUse::wantEmbedded() const
{
    const auto standalone = m_environment.constFind(QStringLiteral("TARSEL_JYX_STANDALONE"));
    return !(standalone != m_environment.constEnd() && standalone.value() == QLatin1String("1"));
}

// Lies directly in the folder that startEmbedded makes private.
QString ComputerUse::embeddedSocketPath() const
{
    return QDir(m_userData).filePath(QStringLiteral("jyx")) + QStringLiteral("/driver.sock");
}

// A cache variable that is unset or relative is ignored: with HOME=/home/a the path is
// /home/a/.cache/jyx-driver/jyx-driver.sock.
QString ComputerUse::standaloneSocketPath() const
{
    QString cache = m_environment.value(QStringLiteral("XDG_CACHE_HOME"));
    if (!cache.startsWith(u'/')) {
        const QString home = m_environment.value(QStringLiteral("HOME"), QDir::homePath());
        cache = QDir(home).filePath(QStringLiteral(".cache"));
    }
    return QDir(cache).filePath(QStringLiteral("jyx-driver/jyx-driver.sock"));
}

// A file at the path does not prove that anyone listens, since a socket file outlasts its process.
// Only an accepted connection counts, and it is closed again without sending anything.
bool ComputerUse::socketAlive(const QString &path)
{
    if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
        return false;
    // Close-on-exec keeps the descriptor out of programs launched while it is open.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const QByteArray bytes = QFile::encodeName(path);
    bool alive = false;
    // sun_path has a fixed size, so a longer path counts as not alive. The limit must leave one
    // byte for the zero written after the path.
    if (bytes.size() <= socketPathLimit) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, bytes.constData(), size_t(bytes.size()));
        address.sun_path[bytes.size()] = '\0';
        alive = ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) == 0;
    }
    ::close(fd);
    return alive;
}

// The flag is set before the first wait, so a second call made during that wait returns at once.
// Each later way out clears it, unless the object was destroyed.
QCoro::Task<> ComputerUse::start()
{
    QPointer<ComputerUse> self(this);
    if (m_connection.isReady() || m_starting)
        co_return;
    setStarting(true);
    const std::optional<QString> binary = driverBinary();
    if (!binary) {
        publish(JyxConnection::unavailable(
            QStringLiteral("jyx-driver binary not found; install JyxDriver or set JYX_DRIVER_PATH")));
        setStarting(false);
        co_return;
    }
    if (wantEmbedded()) {
        const QString hostId = hostBundleId();
        // The gate: accessibility asked with a prompt, screen recording requested when missing.
        const std::shared_ptr<Platform::DesktopPermissionProbe> probe = m_probe;
        bool accessibility = probe->accessibility(true);
        auto firstScreen = probe->screenRecording();
        // The local probe pointer keeps the probe alive through this wait even if this object goes
        // away; self is tested before members are touched again.
        bool screen = co_await std::move(firstScreen);
        if (!self)
            co_return;
        if (!screen) {
            // The request may have changed the answers, so both permissions are read again,
            // accessibility this time without a prompt.
            probe->requestScreenRecording();
            accessibility = probe->accessibility(false);
            auto secondScreen = probe->screenRecording();
            screen = co_await std::move(secondScreen);
            if (!self)
                co_return;
        }
        // Announced before the decision, so listeners see the fresh permissions even when the
        // launch is refused.
        m_permissions = {accessibility, screen};
        Q_EMIT changed();
        if (m_permissions.granted()) {
            auto embedded = startEmbedded(*binary, hostId);
            co_await std::move(embedded);
            if (!self)
                co_return;
        } else {
            publish(JyxConnection::unavailable(QStringLiteral("embedded host failed: ") +
                                               m_permissions.missing().join(QStringLiteral(" and ")) +
                                               QStringLiteral(" required for Tarsel (") + hostId +
                                               QStringLiteral("); ") +
                                               MacComputerAccess::permissionAdvice()));
        }
    } else {
        startStandalone(*binary);
    }
    setStarting(false);
}

// Launches the driver as a child and publishes a connection only once its socket accepts one.
// Failures are published as unavailable with a reason. The arguments are taken by value because
// the coroutine still needs them after its waits.
QCoro::Task<> ComputerUse::startEmbedded(QString binary, QString hostId)
{
    QPointer<ComputerUse> self(this);
    const QString folder = QDir(m_userData).filePath(QStringLiteral("jyx"));
    if (const auto refused = preparePrivateFolder(folder)) {
        publish(JyxConnection::unavailable(*refused));
        co_return;
    }
    const QString socket = embeddedSocketPath();
    // Measured in encoded bytes, not characters: an "é" takes two bytes in UTF-8.
    if (QFile::encodeName(socket).size() > socketPathLimit) {
        publish(JyxConnection::unavailable(QStringLiteral("embedded host failed: socket path too long (") +
                                           socket + u')'));
        co_return;
    }
    // A socket file left by an earlier run would make the driver's bind fail, because the address
    // counts as in use.
    QFile::remove(socket);

    // Kept apart from the full environment because exactly these three variables are published
    // later as mcpEnv.
    QMap<QString, QString> driverEnv = telemetryEnv();
    driverEnv.insert(QStringLiteral("JYX_DRIVER_EMBEDDED"), QStringLiteral("1"));
    driverEnv.insert(QStringLiteral("JYX_DRIVER_HOST_BUNDLE_ID"), hostId);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (auto it = driverEnv.cbegin(); it != driverEnv.cend(); ++it)
        environment.insert(it.key(), it.value());

    // Standard input stays an open pipe that is never written: its end tells the driver to exit.
    QPointer<QProcess> process = new QProcess(this);
    process->setProcessEnvironment(environment);
    // Nothing here reads the driver's output; with pipes, QProcess would keep buffering it.
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    // Either object may be gone when the signal comes, hence the guarded pointers. driverExited
    // runs before the deletion because it reads the exit code, and deletion is deferred because
    // the process is still emitting.
    connect(process, &QProcess::finished, this, [self, process] {
        if (self && process)
            self->driverExited(process);
        if (process)
            process->deleteLater();
    });
    const QStringList arguments{QStringLiteral("serve"),
                                QStringLiteral("--embedded"),
                                QStringLiteral("--socket"),
                                socket,
                                QStringLiteral("--host-bundle-id"),
                                hostId,
                                QStringLiteral("--parent-liveness-stdio")};
    process->setProgram(binary);
    process->setArguments(arguments);
    auto launch = qCoro(process.data()).start();
    const bool launched = co_await std::move(launch);
    if (!self)
        co_return;
    if (!launched) {
        const QString description =
            process ? process->errorString() : QStringLiteral("The driver did not start.");
        // A process that failed to start does not emit finished, so the handler above would not
        // delete it.
        if (process)
            process->deleteLater();
        publish(JyxConnection::unavailable(QStringLiteral("embedded host failed: ") + description));
        co_return;
    }
    // From here on an exit counts as unexpected; driverExited ignores a process that is not
    // m_daemon.
    m_daemon = process;

    bool answered = false;
    // Probes up to socketChecks times with a pause after each miss, and gives up early when the
    // child is no longer running.
    for (int check = 0; check < socketChecks; ++check) {
        if (!process || process->state() != QProcess::Running)
            break;
        if (socketAlive(socket)) {
            answered = true;
            break;
        }
        auto pause = QCoro::sleepFor(m_options.socketPause);
        co_await std::move(pause);
        if (!self)
            co_return;
    }
    if (!answered) {
        // Goes through stop because the child may still be running without having opened its
        // socket.
        stop(QStringLiteral("embedded host failed: jyx-driver did not open its socket"));
        co_return;
    }
    // Tells a client how to reach the driver: run the same binary with "mcp", pointed at the
    // socket that has just answered.
    JyxConnection connection;
    connection.mode = QStringLiteral("embedded");
    connection.socketPath = socket;
    connection.mcpCommand = binary;
    connection.mcpArgs = QList<QString>{QStringLiteral("mcp"), QStringLiteral("--embedded"),
                                        QStringLiteral("--socket"), socket};
    connection.mcpEnv = driverEnv;
    publish(connection);
}

// Launches nothing. m_daemon stays unset, so a later stop withdraws the connection but leaves the
// other process running.
void ComputerUse::startStandalone(const QString &binary)
{
    const QString socket = standaloneSocketPath();
    if (!socketAlive(socket)) {
        publish(JyxConnection::unavailable(
            QStringLiteral("no running jyx-driver daemon; start JyxDriver, then try again")));
        return;
    }
    JyxConnection connection;
    connection.mode = QStringLiteral("standalone");
    connection.socketPath = socket;
    connection.mcpCommand = binary;
    connection.mcpArgs = QList<QString>{QStringLiteral("mcp")};
    connection.mcpEnv = telemetryEnv();
    publish(connection);
}

// Works with or without a child and publishes the reason in both cases. It does not wait for the
// exit; the finished handler deletes the process object later.
void ComputerUse::stop(const QString &reason)
{
    if (QProcess *daemon = m_daemon) {
        m_daemon = nullptr;
        if (daemon->state() != QProcess::NotRunning)
            daemon->terminate();
        // The second signal to end, beside terminate: the driver was told to watch its standard
        // input.
        daemon->closeWriteChannel();
    }
    publish(JyxConnection::unavailable(reason));
}

// For exit code 3 the reason reads "computer access stopped (jyx-driver exit 3); turn it on
// again".
void ComputerUse::driverExited(QProcess *process)
{
    if (m_daemon != process)
        return; // stopped by this controller: its exit says nothing
    m_daemon = nullptr;
    publish(JyxConnection::unavailable(QStringLiteral("computer access stopped (jyx-driver exit ") +
                                       QString::number(process->exitCode()) +
                                       QStringLiteral("); turn it on again")));
}

QCoro::Task<> ComputerUse::restart()
{
    QPointer<ComputerUse> self(this);
    // Needed first: start returns at once while the connection is still ready.
    stop(accessOff);
    auto again = start();
    co_await std::move(again);
}

// Updates the permissions only; the connection and a running driver stay as they are, even when a
// permission was withdrawn.
QCoro::Task<> ComputerUse::refreshPermissions(bool prompt)
{
    QPointer<ComputerUse> self(this);
    auto read = Platform::DesktopPermissionProbe::read(m_probe, prompt);
    const Platform::DesktopPermissions permissions = co_await std::move(read);
    if (!self)
        co_return;
    m_permissions = permissions;
    Q_EMIT changed();
}

} // namespace TarselMacCore

#include "moc_ComputerUse.cpp"
