#pragma once

// Another user of this computer holding a loopback port: a child process that drops to uid and gid 65534
// (nobody) before it binds 127.0.0.1 at the port, accepts every connection and never answers. Whatever
// reaches it (a line "<connection>" per connection, then the bytes read) comes back to the test through a
// pipe. It keeps trying to bind until the port is free, so it can take a port the moment its holder dies.
// Dropping to another user needs root: `available()` says whether this process can.

#include <QByteArray>
#include <QElapsedTimer>

#include <algorithm>
#include <chrono>

#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/TaskRunner.h"

namespace TestSupport {

class OtherUserListener {
public:
    static constexpr uid_t otherUid = 65534;

    static bool available() { return ::geteuid() == 0; }

    explicit OtherUserListener(quint16 port)
        : m_port(port)
    {
        int control[2];
        int data[2];
        if (::pipe2(control, O_CLOEXEC) != 0)
            return;
        if (::pipe2(data, O_CLOEXEC) != 0) {
            ::close(control[0]);
            ::close(control[1]);
            return;
        }
        m_pid = ::fork();
        if (m_pid == 0)
            child(port, control[1], data[1]); // never returns
        ::close(control[1]);
        ::close(data[1]);
        m_control = control[0];
        m_data = data[0];
        ::fcntl(m_data, F_SETFL, ::fcntl(m_data, F_GETFL) | O_NONBLOCK);
        ::fcntl(m_control, F_SETFL, ::fcntl(m_control, F_GETFL) | O_NONBLOCK);
    }

    ~OtherUserListener()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        if (m_control >= 0)
            ::close(m_control);
        if (m_data >= 0)
            ::close(m_data);
    }

    OtherUserListener(const OtherUserListener &) = delete;
    OtherUserListener &operator=(const OtherUserListener &) = delete;

    quint16 port() const { return m_port; }

    // Waits (running the event loop) until the child listens on the port.
    bool listening(std::chrono::milliseconds timeout = std::chrono::seconds(60))
    {
        if (m_pid <= 0)
            return false;
        return m_listening || waitUntil(
                                  [&] {
                                      char byte = 0;
                                      m_listening = m_listening || ::read(m_control, &byte, 1) == 1;
                                      return m_listening;
                                  },
                                  timeout);
    }

    // Everything that reached the listener so far.
    QByteArray received()
    {
        if (m_data >= 0) {
            char buffer[4096];
            for (;;) {
                const ssize_t read = ::read(m_data, buffer, sizeof buffer);
                if (read <= 0)
                    break;
                m_received.append(buffer, read);
            }
        }
        return m_received;
    }

private:
    // Only system calls from here on: the test process may have other threads, and the child has only this
    // one.
    [[noreturn]] static void child(quint16 port, int control, int data)
    {
        // A copy of every socket of the test process came along with the fork: held here, they would keep
        // its connections open after the test process closed them, and its listeners bound.
        const int low = std::min(control, data);
        const int high = std::max(control, data);
        ::close_range(3, unsigned(low) - 1, 0);
        ::close_range(unsigned(low) + 1, unsigned(high) - 1, 0);
        ::close_range(unsigned(high) + 1, ~0U, 0);
        if (::setgroups(0, nullptr) != 0 || ::setresgid(otherUid, otherUid, otherUid) != 0 ||
            ::setresuid(otherUid, otherUid, otherUid) != 0)
            ::_exit(2);
        // Set after the change of user, which clears it.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int yes = 1;
        ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Tries for a minute, every 5 ms.
        int tries = 0;
        while (::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
            if (++tries > 12000)
                ::_exit(3);
            ::usleep(5000);
        }
        if (::listen(listener, 64) != 0)
            ::_exit(4);
        (void)!::write(control, "L", 1);
        pollfd fds[64];
        nfds_t count = 1;
        fds[0] = {listener, POLLIN, 0};
        for (;;) {
            if (::poll(fds, count, -1) < 0)
                continue;
            if ((fds[0].revents & POLLIN) != 0) {
                const int connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
                if (connection >= 0) {
                    static const char line[] = "<connection>\n";
                    (void)!::write(data, line, sizeof line - 1);
                    if (count < 64)
                        fds[count++] = {connection, POLLIN, 0};
                }
            }
            for (nfds_t i = 1; i < count; ++i) {
                if (fds[i].revents == 0)
                    continue;
                char buffer[4096];
                const ssize_t read = ::read(fds[i].fd, buffer, sizeof buffer);
                if (read > 0) {
                    (void)!::write(data, buffer, size_t(read));
                } else {
                    ::close(fds[i].fd);
                    fds[i] = fds[--count];
                    --i;
                }
            }
        }
    }

    quint16 m_port = 0;
    pid_t m_pid = -1;
    int m_control = -1;
    int m_data = -1;
    bool m_listening = false;
    QByteArray m_received;
};

} // namespace TestSupport
