#pragma once

// What tarsel-fork-launch and a test program serving forks (ForkServer.h) say to each other on the server's
// socket. A request: a 32-bit length, then the case's working folder and its arguments (the program first),
// each ended by a zero byte; the caller's standard input, output and error travel with the first bytes.
// The answers: the forked child's pid, then its wait status when it has ended (each a 32-bit number).
// Only POSIX calls: the launcher is a small static program.

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

namespace ForkServerProtocol {

inline constexpr std::uint32_t largestRequest = 1 << 20;

inline bool writeAll(int fd, const void *data, size_t size)
{
    const char *bytes = static_cast<const char *>(data);
    while (size > 0) {
        // MSG_NOSIGNAL: a caller that went away must not end the server with SIGPIPE.
        const ssize_t written = ::send(fd, bytes, size, MSG_NOSIGNAL);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        bytes += written;
        size -= size_t(written);
    }
    return true;
}

inline bool readAll(int fd, void *data, size_t size)
{
    char *bytes = static_cast<char *>(data);
    while (size > 0) {
        const ssize_t got = ::read(fd, bytes, size);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        bytes += got;
        size -= size_t(got);
    }
    return true;
}

inline bool sendRequest(int socket, const std::string &folder, const std::vector<std::string> &arguments)
{
    std::string payload = folder + '\0';
    for (const std::string &argument : arguments)
        payload += argument + '\0';
    if (payload.size() > largestRequest)
        return false;
    std::uint32_t length = std::uint32_t(payload.size());
    int streams[3] = {0, 1, 2};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof streams)] = {};
    iovec part{&length, sizeof length};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr *header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof streams);
    std::memcpy(CMSG_DATA(header), streams, sizeof streams);
    ssize_t sent;
    do
        sent = ::sendmsg(socket, &message, MSG_NOSIGNAL);
    while (sent < 0 && errno == EINTR);
    if (sent <= 0)
        return false;
    if (size_t(sent) < sizeof length &&
        !writeAll(socket, reinterpret_cast<char *>(&length) + sent, sizeof length - size_t(sent)))
        return false;
    return writeAll(socket, payload.data(), payload.size());
}

// Receives a request; `streams` gets the three descriptors (-1 where none came). False when the request is
// cut short or malformed; descriptors that did arrive are closed then.
inline bool receiveRequest(int socket, std::string &folder, std::vector<std::string> &arguments,
                           int streams[3])
{
    streams[0] = streams[1] = streams[2] = -1;
    std::uint32_t length = 0;
    alignas(cmsghdr) char control[CMSG_SPACE(3 * sizeof(int))] = {};
    iovec part{&length, sizeof length};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t got;
    do
        got = ::recvmsg(socket, &message, MSG_CMSG_CLOEXEC);
    while (got < 0 && errno == EINTR);
    for (cmsghdr *header = CMSG_FIRSTHDR(&message); header; header = CMSG_NXTHDR(&message, header)) {
        if (header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_RIGHTS) {
            const size_t count = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
            for (size_t i = 0; i < count; ++i) {
                int fd;
                std::memcpy(&fd, CMSG_DATA(header) + i * sizeof(int), sizeof fd);
                if (i < 3)
                    streams[i] = fd;
                else
                    ::close(fd);
            }
        }
    }
    const auto fail = [&] {
        for (int i = 0; i < 3; ++i) {
            if (streams[i] >= 0)
                ::close(streams[i]);
            streams[i] = -1;
        }
        return false;
    };
    if (got <= 0 || (message.msg_flags & MSG_CTRUNC) || streams[2] < 0)
        return fail();
    if (size_t(got) < sizeof length &&
        !readAll(socket, reinterpret_cast<char *>(&length) + got, sizeof length - size_t(got)))
        return fail();
    if (length == 0 || length > largestRequest)
        return fail();
    std::string payload(length, '\0');
    if (!readAll(socket, payload.data(), payload.size()) || payload.back() != '\0')
        return fail();
    std::vector<std::string> parts;
    size_t start = 0;
    while (start < payload.size()) {
        const size_t end = payload.find('\0', start);
        parts.emplace_back(payload, start, end - start);
        start = end + 1;
    }
    if (parts.size() < 2)
        return fail();
    folder = parts.front();
    arguments.assign(parts.begin() + 1, parts.end());
    return true;
}

} // namespace ForkServerProtocol
