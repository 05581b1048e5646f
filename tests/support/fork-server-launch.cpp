// tarsel-fork-launch PROGRAM [ARGUMENT...]: runs one test case of PROGRAM, as CTest asks, in a child forked
// by a copy of PROGRAM that is already loaded (see ForkServer.h) instead of starting PROGRAM afresh; it
// ends as the case ends, with its exit status or by its signal. The first case of a program starts that
// copy. Only for a case (see forksWanted); otherwise, and whenever no server can be reached, it simply runs
// PROGRAM in its own place.
//
// A server serves one program file and one environment: the socket's name is made of the program's path,
// identity and time and of every variable, so a rebuilt program or a case with other variables gets a
// server of its own. The sockets live in a folder of this user's alone.
#include "ForkServer.h"
#include "ForkServerProtocol.h"

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

volatile sig_atomic_t caseProcess = 0;

[[noreturn]] void runDirectly(char **program)
{
    ::execv(program[0], program);
    std::fprintf(stderr, "tarsel-fork-launch: cannot run %s: %s\n", program[0], std::strerror(errno));
    ::_exit(127);
}

std::uint64_t mixed(std::uint64_t hash, const void *data, size_t size)
{
    const auto *bytes = static_cast<const unsigned char *>(data);
    for (size_t i = 0; i < size; ++i)
        hash = (hash ^ bytes[i]) * 1099511628211ull;
    return hash;
}

int connectTo(const std::string &path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0)
        return fd;
    ::close(fd);
    return -1;
}

pid_t startServer(const char *program, const std::string &socketPath)
{
    const pid_t pid = ::fork();
    if (pid != 0)
        return pid;
    // Apart from the case's streams and session: CTest waits for the streams it gave to close.
    ::setsid();
    const int nothing = ::open("/dev/null", O_RDWR);
    for (int stream = 0; stream < 3; ++stream)
        ::dup2(nothing, stream);
    if (nothing > 2)
        ::close(nothing);
    ::setenv(TestSupport::forkServerSocketVariable, socketPath.c_str(), 1);
    // Every symbol bound once, in the server: bound lazily, each forked case looked up again the functions
    // it called (copying the pages it wrote), about a sixth of a short case. The cases get back the
    // caller's setting (ForkServer.cpp).
    if (!std::getenv("LD_BIND_NOW")) {
        ::setenv("LD_BIND_NOW", "1", 1);
        ::setenv(TestSupport::forkServerBindNowVariable, "1", 1);
    }
    char *const arguments[] = {const_cast<char *>(program), nullptr};
    ::execv(program, arguments);
    ::_exit(127);
}

// A connection to the server of `program` in this environment, started when there is none; -1 when none can
// be had.
int serverFor(const char *program)
{
    struct stat file {};
    char real[PATH_MAX];
    if (::stat(program, &file) != 0 || !::realpath(program, real))
        return -1;
    std::uint64_t key = 14695981039346656037ull;
    key = mixed(key, real, std::strlen(real) + 1);
    for (const auto &part :
         {std::uint64_t(file.st_dev), std::uint64_t(file.st_ino), std::uint64_t(file.st_size),
          std::uint64_t(file.st_mtim.tv_sec), std::uint64_t(file.st_mtim.tv_nsec)})
        key = mixed(key, &part, sizeof part);
    std::vector<std::string> variables;
    for (char **variable = environ; *variable; ++variable)
        variables.emplace_back(*variable);
    std::sort(variables.begin(), variables.end());
    for (const std::string &variable : variables)
        key = mixed(key, variable.c_str(), variable.size() + 1);

    const std::string folder = "/tmp/tarsel-fork-servers-" + std::to_string(::getuid());
    ::mkdir(folder.c_str(), 0700);
    struct stat owned {};
    // Another user's folder (or a link to one) could hand the cases to a program of theirs.
    if (::lstat(folder.c_str(), &owned) != 0 || !S_ISDIR(owned.st_mode) || owned.st_uid != ::getuid() ||
        (owned.st_mode & 077) != 0)
        return -1;
    char name[17];
    std::snprintf(name, sizeof name, "%016llx", static_cast<unsigned long long>(key));
    const std::string socketPath = folder + "/" + name + ".sock";
    if (socketPath.size() >= sizeof(sockaddr_un{}.sun_path))
        return -1;
    int connection = connectTo(socketPath);
    if (connection >= 0)
        return connection;

    // One launcher starts the server; the others wait for it on the lock.
    const int lock = ::open((folder + "/" + name + ".lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
    if (lock < 0 || ::flock(lock, LOCK_EX) != 0)
        return -1;
    connection = connectTo(socketPath);
    if (connection < 0) {
        const pid_t server = startServer(program, socketPath);
        const timespec pause{0, 10'000'000};
        for (int attempt = 0; server > 0 && attempt < 2000 && connection < 0; ++attempt) {
            ::nanosleep(&pause, nullptr);
            connection = connectTo(socketPath);
            if (connection < 0 && ::waitpid(server, nullptr, WNOHANG) == server)
                break;
        }
    }
    ::close(lock);
    return connection;
}

// A case that CTest runs (it names its case with --gtest_filter), not the listing of a program's cases at
// its build; TARSEL_FORK_SERVERS says otherwise when set ("1": always, anything else: never).
bool forksWanted(int argc, char **argv)
{
    if (const char *wanted = std::getenv("TARSEL_FORK_SERVERS"))
        return std::strcmp(wanted, "1") == 0;
    for (int i = 2; i < argc; ++i) {
        if (std::strncmp(argv[i], "--gtest_filter=", 15) == 0)
            return true;
    }
    return false;
}

void forward(int signal)
{
    if (caseProcess > 0)
        ::kill(-pid_t(caseProcess), signal);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: tarsel-fork-launch PROGRAM [ARGUMENT...]\n");
        return 2;
    }
    if (!forksWanted(argc, argv))
        runDirectly(argv + 1);
    const int connection = serverFor(argv[1]);
    char folder[PATH_MAX];
    if (connection < 0 || !::getcwd(folder, sizeof folder) ||
        !ForkServerProtocol::sendRequest(connection, folder, std::vector<std::string>(argv + 1, argv + argc)))
        runDirectly(argv + 1);
    std::int32_t child = 0;
    // No pid: the server ended before it started the case, which has not run.
    if (!ForkServerProtocol::readAll(connection, &child, sizeof child) || child <= 0)
        runDirectly(argv + 1);
    caseProcess = child;
    struct sigaction handler {};
    handler.sa_handler = forward;
    handler.sa_flags = SA_RESTART;
    for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT})
        ::sigaction(signal, &handler, nullptr);

    std::int32_t status = 0;
    if (!ForkServerProtocol::readAll(connection, &status, sizeof status)) {
        std::fprintf(stderr, "tarsel-fork-launch: the fork server of %s ended while the case ran\n", argv[1]);
        ::kill(-pid_t(child), SIGKILL);
        return 1;
    }
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) {
        // End as the case ended, so CTest reports the same signal; the core, if any, was the case's.
        const int signal = WTERMSIG(status);
        const rlimit none{0, 0};
        ::setrlimit(RLIMIT_CORE, &none);
        ::signal(signal, SIG_DFL);
        sigset_t only;
        sigemptyset(&only);
        sigaddset(&only, signal);
        ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
        ::raise(signal);
        return 128 + signal;
    }
    return 1;
}
