#include "TarselMacCore/LocalServices/BoundedCommand.h"

#include <QElapsedTimer>
#include <QStringDecoder>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace TarselMacCore::BoundedCommand {

namespace {

constexpr auto basePath = "/usr/bin:/bin:/usr/sbin:/sbin";
constexpr int readSize = 4096;
constexpr qint64 killDelayMs = 500;

// Reaps the child when it has ended: its wait status, or none while it runs.
std::optional<int> reaped(pid_t pid)
{
    int status = 0;
    pid_t result;
    do {
        result = ::waitpid(pid, &status, WNOHANG);
    } while (result < 0 && errno == EINTR);
    if (result == pid)
        return status;
    if (result < 0)
        return -1; // not ours to wait for any more: counts as ended, unsuccessfully
    return std::nullopt;
}

// Waits up to `ms` for the child to end, looking every 10 ms.
std::optional<int> waitEnded(pid_t pid, qint64 ms)
{
    QElapsedTimer elapsed;
    elapsed.start();
    while (true) {
        if (const auto status = reaped(pid))
            return status;
        if (elapsed.elapsed() >= ms)
            return std::nullopt;
        ::usleep(10'000);
    }
}

// Reads what the pipe holds now without blocking: false at its end or on an error other than "no data yet".
bool drain(int fd, QByteArray &storage, qsizetype limit)
{
    char buffer[readSize];
    while (true) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count > 0) {
            appendCapped(storage, QByteArray(buffer, qsizetype(count)), limit);
            continue;
        }
        if (count < 0 && errno == EINTR)
            continue;
        return count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
}

} // namespace

QMap<QString, QString> minimalEnvironment(const std::optional<QString> &prepending, const QString &home)
{
    const QString base = QLatin1String(basePath);
    return {
        {QStringLiteral("PATH"),
         prepending && prepending->startsWith(u'/') ? *prepending + u':' + base : base},
        {QStringLiteral("HOME"), home},
        {QStringLiteral("LANG"), QStringLiteral("en_US.UTF-8")},
        {QStringLiteral("NO_COLOR"), QStringLiteral("1")},
    };
}

void appendCapped(QByteArray &storage, const QByteArray &chunk, qsizetype limit)
{
    const qsizetype room = limit - storage.size();
    if (room > 0)
        storage.append(chunk.left(room));
}

std::optional<QString> run(const QString &executable, const QStringList &arguments,
                           const QMap<QString, QString> &environment, double timeoutSeconds,
                           qsizetype maximumBytes)
{
    if (!executable.startsWith(u'/'))
        return std::nullopt;

    std::vector<std::string> argStorage;
    argStorage.push_back(executable.toStdString());
    for (const QString &argument : arguments)
        argStorage.push_back(argument.toStdString());
    std::vector<std::string> envStorage;
    for (auto it = environment.cbegin(); it != environment.cend(); ++it)
        envStorage.push_back(QString(it.key() + u'=' + it.value()).toStdString());
    std::vector<char *> argv;
    for (std::string &argument : argStorage)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<char *> envp;
    for (std::string &entry : envStorage)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0)
        return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // The child starts with the default signal dispositions and an empty mask, whatever this process set.
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(pipeEnds[1]);
    const int fd = pipeEnds[0];
    if (spawned != 0) {
        ::close(fd);
        return std::nullopt;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);

    QByteArray storage;
    QElapsedTimer elapsed;
    elapsed.start();
    const qint64 limitMs = qint64(std::max(0.0, timeoutSeconds) * 1000.0);
    std::optional<int> status;
    bool pipeOpen = true;
    while (true) {
        status = reaped(pid);
        if (status)
            break;
        const qint64 left = limitMs - elapsed.elapsed();
        if (left <= 0)
            break;
        if (pipeOpen) {
            pollfd watched{fd, POLLIN, 0};
            const int ready = ::poll(&watched, 1, int(std::min<qint64>(left, 10)));
            if (ready > 0)
                pipeOpen = drain(fd, storage, maximumBytes);
        } else {
            ::usleep(10'000);
        }
    }
    if (!status) {
        // Past its limit: ask politely, then force it; partial output is discarded either way.
        ::kill(pid, SIGTERM);
        if (!waitEnded(pid, killDelayMs)) {
            ::kill(pid, SIGKILL);
            waitEnded(pid, 1000);
        }
        ::close(fd);
        return std::nullopt;
    }
    // Ended in time: what is still in the pipe belongs to the output (a child of the child may still hold
    // the pipe open; it is not waited for).
    drain(fd, storage, maximumBytes);
    ::close(fd);
    if (!WIFEXITED(*status) || WEXITSTATUS(*status) != 0)
        return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(storage);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

} // namespace TarselMacCore::BoundedCommand
