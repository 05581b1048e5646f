/*
 * Finds out which user's program is behind a loopback port by asking the kernel about its TCP
 * sockets. `of` collects the listeners of both address families as text tables, over sock_diag or,
 * when either query fails, from the /proc files, and `in` judges that text, so both sources go
 * through one parser. `peerOwner` uses no table: it asks sock_diag for the one socket at the far
 * end of a connection. `holder` and `refusal` put the resulting owner into words.
 */
#include "Platform/LoopbackListener.h"

#include <QFile>
#include <QList>
#include <QtEndian>

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <functional>
#include <optional>

namespace Platform {

namespace {

QByteArray readTable(const char *path)
{
    // The tables report a size of 0: read until the end instead of trusting it.
    QFile file(QString::fromLatin1(path));
    // A table that cannot be opened comes back empty, which `in` answers with `unknown` when it is
    // the IPv4 one.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// An address as the tables write it: each 32-bit word in the host's byte order, in upper-case hex.
QByteArray tableForm(const quint8 *bytes, int length)
{
    QByteArray text;
    for (int word = 0; word < length; word += 4) {
        quint32 value = 0;
        memcpy(&value, bytes + word, 4);
        text += QByteArray::number(value, 16).toUpper().rightJustified(8, '0');
    }
    return text;
}

QByteArray tableForm(quint32 ipv4)
{
    // The address arrives as a number in host order, while the kernel keeps it in network order,
    // so the bytes are swapped back before they are read as a table word.
    const quint32 network = qToBigEndian(ipv4);
    return tableForm(reinterpret_cast<const quint8 *>(&network), 4);
}

QByteArray tableForm(const Q_IPV6ADDR &ipv6)
{
    return tableForm(ipv6.c, 16);
}

// Asks the kernel over sock_diag about TCP sockets, and hands each socket it names to `each`: every socket
// that matches (`dump`), or the one socket that `request` names exactly. False when the kernel does not
// answer whole.
bool askSockDiag(const inet_diag_req_v2 &request, bool dump,
                 const std::function<void(const inet_diag_msg &)> &each)
{
    const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd < 0)
        return false;
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message{};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST | (dump ? NLM_F_DUMP : 0);
    message.request = request;
    // Set here for both callers, which leave the protocol out of their requests.
    message.request.sdiag_protocol = IPPROTO_TCP;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    bool done = false;
    if (::sendto(fd, &message, sizeof message, 0, reinterpret_cast<sockaddr *>(&kernel), sizeof kernel) ==
        ssize_t(sizeof message)) {
        alignas(nlmsghdr) char buffer[16384];
        bool failed = false;
        // A dump may be spread over several datagrams, so reading goes on until the end mark
        // arrives. `each` may already have seen some sockets when a later read fails, so a dump's
        // results count only if this returns true.
        while (!done && !failed) {
            ssize_t length = ::recv(fd, buffer, sizeof buffer, 0);
            if (length <= 0) {
                failed = true;
                break;
            }
            for (auto *header = reinterpret_cast<nlmsghdr *>(buffer); NLMSG_OK(header, length);
                 header = NLMSG_NEXT(header, length)) {
                if (header->nlmsg_type == NLMSG_DONE) {
                    done = true;
                    break;
                }
                // Any other message, such as the kernel's error reply when no socket matches an
                // exact lookup, ends the query as failed.
                if (header->nlmsg_type != SOCK_DIAG_BY_FAMILY) {
                    failed = true;
                    break;
                }
                each(*static_cast<const inet_diag_msg *>(NLMSG_DATA(header)));
                // An exact lookup is answered by one message and no end mark.
                done = !dump;
            }
        }
    }
    ::close(fd);
    return done;
}

// The listening TCP sockets of one address family, asked of the kernel over sock_diag and written as the
// rows of /proc/net/tcp (address, port, state and owner in their columns): reading those tables walks every
// connection of the computer and costs milliseconds, this walks the listeners alone. None when the kernel
// does not answer.
std::optional<QByteArray> listenersAsTable(int family)
{
    inet_diag_req_v2 request{};
    request.sdiag_family = quint8(family);
    request.idiag_states = 1U << 10; // TCP_LISTEN
    // `in` skips the first line as a heading. It also keeps the table from being empty when
    // nothing listens, which `in` would otherwise take for a table that could not be read.
    QByteArray rows = "sl local_address rem_address st tx_queue rx_queue tr tm->when retrnsmt uid\n";
    const bool answered = askSockDiag(request, true, [&](const inet_diag_msg &socket) {
        const QByteArray address =
            tableForm(reinterpret_cast<const quint8 *>(socket.id.idiag_src), family == AF_INET ? 4 : 16);
        // Split at blanks, a row has exactly the eight fields that `in` requires: address and port
        // in field 1, state "0A" in field 3, owner in field 7. The others are fillers. Port 8080
        // is written "1F90".
        rows += "0: " + address + ':' +
                QByteArray::number(ntohs(socket.id.idiag_sport), 16).toUpper().rightJustified(4, '0') +
                " 0:0 0A 0:0 0:0 0 " + QByteArray::number(socket.idiag_uid) + '\n';
    });
    if (!answered)
        return std::nullopt;
    return rows;
}

// The account name of a uid, or an empty text when there is no such account or its entry does not
// fit the buffer; `holder` then shows the number alone.
QString userName(uint uid)
{
    std::array<char, 4096> buffer{};
    passwd entry{};
    passwd *found = nullptr;
    if (::getpwuid_r(uid_t(uid), &entry, buffer.data(), buffer.size(), &found) != 0 || !found ||
        !found->pw_name)
        return {};
    return QString::fromLocal8Bit(found->pw_name);
}

} // namespace

QString LoopbackListener::holder() const
{
    switch (owner) {
    case Owner::nobody:
        return QStringLiteral("nothing");
    case Owner::thisUser:
        return QStringLiteral("a program of yours");
    case Owner::otherUser: {
        const QString name = userName(uid);
        return QStringLiteral("another user of this computer (uid ") + QString::number(uid) +
               (name.isEmpty() ? QString() : QStringLiteral(", ") + name) + u')';
    }
    case Owner::unknown:
        break;
    }
    return QStringLiteral("a program whose owner cannot be read from this computer's socket table");
}

QString LoopbackListener::refusal() const
{
    const QString portText = QString::number(port);
    switch (owner) {
    case Owner::thisUser:
        return {};
    case Owner::nobody:
        return QStringLiteral("Nothing listens on port ") + portText + u'.';
    case Owner::otherUser:
        return QStringLiteral("Port ") + portText + QStringLiteral(" is held by ") + holder() +
               QStringLiteral(", so Tarsel sent nothing there.");
    case Owner::unknown:
        break;
    }
    return QStringLiteral("Tarsel cannot tell who holds port ") + portText +
           QStringLiteral(" (the socket table cannot be read), so it sent nothing there.");
}

LoopbackListener LoopbackListener::in(const QHostAddress &address, quint16 port, const QByteArray &tcp,
                                      const QByteArray &tcp6, uint uid)
{
    // Starts out as `unknown`, so the early return below reports an unreadable table without
    // setting an owner.
    LoopbackListener result;
    result.port = port;
    if (tcp.isEmpty())
        return result;

    QList<QByteArray> v4;
    // The all-zero IPv6 address is looked for in both cases, because a dual-stack socket bound to
    // it takes IPv4 connections too.
    QList<QByteArray> v6{QByteArray(32, '0')};
    bool isV4 = false;
    const quint32 ipv4 = address.toIPv4Address(&isV4);
    if (isV4) {
        v4 << tableForm(ipv4) << QByteArray(8, '0');
        Q_IPV6ADDR mapped{};
        mapped.c[10] = 0xff;
        mapped.c[11] = 0xff;
        const quint32 network = qToBigEndian(ipv4);
        memcpy(mapped.c + 12, &network, 4);
        v6 << tableForm(mapped);
    } else {
        v6 << tableForm(address.toIPv6Address());
    }

    const QByteArray portHex = QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    bool found = false;
    bool foreign = false;
    bool unreadable = false;
    const auto scan = [&](const QByteArray &table, const QList<QByteArray> &addresses) {
        const QList<QByteArray> lines = table.split('\n');
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QList<QByteArray> fields = lines.at(i).simplified().split(' ');
            // The length test also drops the empty piece after the last line end, so the fields
            // used below exist.
            if (fields.size() < 8 || fields.at(3) != "0A")
                continue;
            const QList<QByteArray> local = fields.at(1).split(':');
            if (local.size() != 2 || local.at(1).toUpper() != portHex ||
                !addresses.contains(local.at(0).toUpper()))
                continue;
            bool ok = false;
            const uint owner = fields.at(7).toUInt(&ok);
            found = true;
            if (!ok) {
                unreadable = true; // never taken for ours
            } else if (owner != uid && !foreign) {
                result.uid = owner;
                foreign = true;
            }
        }
    };
    if (!v4.isEmpty())
        scan(tcp, v4);
    scan(tcp6, v6);
    // The order matters: one foreign listener outweighs everything, and one unreadable owner
    // outweighs our own. With `uid` 1000 and matching rows owned by 1000 and 65534, the answer is
    // `otherUser` with uid 65534. In the other outcomes `result.uid` stays 0.
    result.owner = foreign      ? Owner::otherUser
                   : unreadable ? Owner::unknown
                   : found      ? Owner::thisUser
                                : Owner::nobody;
    return result;
}

LoopbackListener LoopbackListener::of(const QHostAddress &address, quint16 port)
{
    const uint uid = uint(::geteuid());
    const std::optional<QByteArray> tcp = listenersAsTable(AF_INET);
    const std::optional<QByteArray> tcp6 = listenersAsTable(AF_INET6);
    // Both families must have answered; otherwise both tables are read from /proc, so a failed
    // query is never passed on as a family without listeners.
    if (tcp && tcp6)
        return in(address, port, *tcp, *tcp6, uid);
    return in(address, port, readTable("/proc/net/tcp"), readTable("/proc/net/tcp6"), uid);
}

std::optional<uint> LoopbackListener::peerOwner(int connectedSocket)
{
    sockaddr_storage local{};
    sockaddr_storage peer{};
    socklen_t localLength = sizeof local;
    socklen_t peerLength = sizeof peer;
    if (::getsockname(connectedSocket, reinterpret_cast<sockaddr *>(&local), &localLength) != 0 ||
        ::getpeername(connectedSocket, reinterpret_cast<sockaddr *>(&peer), &peerLength) != 0 ||
        local.ss_family != peer.ss_family || (peer.ss_family != AF_INET && peer.ss_family != AF_INET6))
        return std::nullopt;
    // The one socket with the far end's address as its source and ours as its destination: the socket of
    // the program on the other side.
    inet_diag_req_v2 request{};
    request.sdiag_family = quint8(peer.ss_family);
    request.idiag_states = ~0U;
    // The kernel compares this cookie with the socket's own unless it holds this value, and the
    // far socket's cookie is not known here.
    request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    // Source and destination are swapped from our point of view: connected from port 50000 to
    // 8080, the request has source 8080 and destination 50000. Ports and addresses are copied
    // without conversion, since both structures hold them in network order.
    if (peer.ss_family == AF_INET) {
        const auto &far = reinterpret_cast<const sockaddr_in &>(peer);
        const auto &near = reinterpret_cast<const sockaddr_in &>(local);
        request.id.idiag_sport = far.sin_port;
        request.id.idiag_dport = near.sin_port;
        memcpy(request.id.idiag_src, &far.sin_addr, 4);
        memcpy(request.id.idiag_dst, &near.sin_addr, 4);
    } else {
        const auto &far = reinterpret_cast<const sockaddr_in6 &>(peer);
        const auto &near = reinterpret_cast<const sockaddr_in6 &>(local);
        request.id.idiag_sport = far.sin6_port;
        request.id.idiag_dport = near.sin6_port;
        memcpy(request.id.idiag_src, &far.sin6_addr, 16);
        memcpy(request.id.idiag_dst, &near.sin6_addr, 16);
    }
    std::optional<uint> owner;
    askSockDiag(request, false, [&](const inet_diag_msg &socket) {
        // A listening socket has no far end and reports destination port 0, so an answer that
        // names the listener instead of the connection fails this test and leaves the owner empty.
        if (socket.id.idiag_sport == request.id.idiag_sport &&
            socket.id.idiag_dport == request.id.idiag_dport)
            owner = socket.idiag_uid;
    });
    return owner;
}

} // namespace Platform
