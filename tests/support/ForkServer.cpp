#include "ForkServer.h"

#include "ForkServerProtocol.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace TestSupport {

namespace {

bool forkedCase = false;

using Clock = std::chrono::steady_clock;

struct ServedCase {
    pid_t pid = -1;
    int connection = -1;
    int pidfd = -1; // readable when the child ends; -1 where the kernel has none, then it is polled
    bool killed = false;
};

int threadCount()
{
    DIR *tasks = ::opendir("/proc/self/task");
    if (!tasks)
        return -1;
    int count = 0;
    while (const dirent *entry = ::readdir(tasks))
        count += entry->d_name[0] != '.';
    ::closedir(tasks);
    return count;
}

std::chrono::milliseconds idleLimit()
{
    const char *value = std::getenv("TARSEL_FORK_SERVER_IDLE_MS");
    const long milliseconds = value ? std::strtol(value, nullptr, 10) : 0;
    return std::chrono::milliseconds(milliseconds > 0 ? milliseconds : 30'000);
}

// Listens on `path`: bound under a temporary name and renamed into place, so a launcher never connects to a
// socket that is not listening yet, and a stale socket of an ended server is replaced.
int listenAt(const std::string &path, ino_t &inode)
{
    const std::string temporary = path + ".new" + std::to_string(::getpid());
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (temporary.size() >= sizeof address.sun_path)
        return -1;
    std::memcpy(address.sun_path, temporary.c_str(), temporary.size() + 1);
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0)
        return -1;
    ::unlink(temporary.c_str());
    struct stat bound {};
    if (::bind(listener, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0 ||
        ::listen(listener, 64) != 0 || ::stat(temporary.c_str(), &bound) != 0 ||
        ::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        ::close(listener);
        return -1;
    }
    inode = bound.st_ino;
    return listener;
}

bool fromThisUser(int connection)
{
    ucred peer{};
    socklen_t size = sizeof peer;
    return ::getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::getuid();
}

// In the forked child: let go of everything of the server, take the caller's streams, folder and arguments.
void becomeTheCase(int listener, const std::vector<ServedCase> &running, int connection, const int streams[3],
                   const std::string &folder, const std::vector<std::string> &arguments, int &argc,
                   char **&argv)
{
    ::close(listener);
    ::close(connection);
    for (const ServedCase &served : running) {
        ::close(served.connection);
        if (served.pidfd >= 0)
            ::close(served.pidfd);
    }
    for (int stream = 0; stream < 3; ++stream) {
        ::dup2(streams[stream], stream);
        ::close(streams[stream]);
    }
    if (::chdir(folder.c_str()) != 0) {
        std::fprintf(stderr, "fork server: cannot enter %s: %s\n", folder.c_str(), std::strerror(errno));
        ::_exit(126);
    }
    ::unsetenv(forkServerSocketVariable);
    if (std::getenv(forkServerBindNowVariable)) {
        ::unsetenv("LD_BIND_NOW");
        ::unsetenv(forkServerBindNowVariable);
    }
    // A group of its own: when its launcher is killed, the case is ended with whatever it started.
    ::setpgid(0, 0);
    // The arguments live as long as the program, as a start's own do.
    static std::vector<std::string> kept;
    static std::vector<char *> pointers;
    kept = arguments;
    for (std::string &argument : kept)
        pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    argc = int(kept.size());
    argv = pointers.data();
}

} // namespace

void serveForksIfAsked(int &argc, char **&argv)
{
    const char *socketPath = std::getenv(forkServerSocketVariable);
    if (!socketPath || !*socketPath)
        return;
    const std::string path = socketPath;
    // A fork copies one thread only: a lock another thread held would stay held in every child.
    if (threadCount() != 1) {
        std::fprintf(stderr, "fork server: started with more than one thread\n");
        ::_exit(3);
    }
    ino_t inode = 0;
    const int listener = listenAt(path, inode);
    if (listener < 0)
        ::_exit(3);

    const std::chrono::milliseconds idle = idleLimit();
    std::vector<ServedCase> running;
    Clock::time_point lastActivity = Clock::now();
    for (;;) {
        std::vector<pollfd> watched{{listener, POLLIN, 0}};
        bool unwatchedChild = false;
        for (const ServedCase &served : running) {
            watched.push_back({served.connection, POLLIN, 0});
            if (served.pidfd >= 0)
                watched.push_back({served.pidfd, POLLIN, 0});
            else
                unwatchedChild = true;
        }
        // Idle: until the idle time is up. Serving: until a case ends or a launcher goes (no limit), or
        // every 20 ms where a child cannot be watched.
        int timeout = std::max(
            0, int(std::chrono::duration_cast<std::chrono::milliseconds>(idle - (Clock::now() - lastActivity))
                       .count()));
        if (!running.empty())
            timeout = unwatchedChild ? 20 : -1;
        ::poll(watched.data(), watched.size(), timeout);

        // Cases that ended: their status goes to their launcher.
        for (auto it = running.begin(); it != running.end();) {
            int status = 0;
            if (::waitpid(it->pid, &status, WNOHANG) == it->pid) {
                const std::int32_t answer = status;
                ForkServerProtocol::writeAll(it->connection, &answer, sizeof answer);
                ::close(it->connection);
                if (it->pidfd >= 0)
                    ::close(it->pidfd);
                it = running.erase(it);
                lastActivity = Clock::now();
            } else {
                ++it;
            }
        }
        // A launcher that went away (killed at a time-out, say) takes its case with it.
        for (ServedCase &served : running) {
            pollfd probe{served.connection, POLLIN, 0};
            if (served.killed || ::poll(&probe, 1, 0) <= 0)
                continue;
            char byte;
            if (::recv(served.connection, &byte, 1, MSG_DONTWAIT) <= 0) {
                ::kill(-served.pid, SIGKILL);
                ::kill(served.pid, SIGKILL);
                served.killed = true;
            }
        }

        if (watched.front().revents & POLLIN) {
            const int connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection >= 0 && !fromThisUser(connection)) {
                ::close(connection);
            } else if (connection >= 0) {
                // A caller that connects and says nothing must not hold the server up.
                const timeval patience{5, 0};
                ::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
                std::string folder;
                std::vector<std::string> arguments;
                int streams[3];
                if (!ForkServerProtocol::receiveRequest(connection, folder, arguments, streams)) {
                    ::close(connection);
                } else {
                    const pid_t child = ::fork();
                    if (child == 0) {
                        forkedCase = true;
                        becomeTheCase(listener, running, connection, streams, folder, arguments, argc, argv);
                        return;
                    }
                    for (const int stream : streams)
                        ::close(stream);
                    const std::int32_t answer = child;
                    if (child < 0 || !ForkServerProtocol::writeAll(connection, &answer, sizeof answer)) {
                        if (child > 0) {
                            ::kill(child, SIGKILL);
                            ::waitpid(child, nullptr, 0);
                        }
                        ::close(connection);
                    } else {
                        const int pidfd = int(::syscall(SYS_pidfd_open, child, 0));
                        running.push_back({child, connection, pidfd >= 0 ? pidfd : -1, false});
                    }
                }
            }
            lastActivity = Clock::now();
        }

        if (running.empty() && Clock::now() - lastActivity >= idle) {
            // Remove the socket unless a newer server has already put its own in its place.
            struct stat current {};
            if (::stat(path.c_str(), &current) == 0 && current.st_ino == inode)
                ::unlink(path.c_str());
            ::_exit(0);
        }
    }
}

int finishCase(int result)
{
#if defined(__SANITIZE_ADDRESS__)
    forkedCase = false; // the leak check runs at exit
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
    forkedCase = false;
#endif
#endif
    if (!forkedCase)
        return result;
    std::fflush(nullptr);
    ::_exit(result);
}

} // namespace TestSupport
