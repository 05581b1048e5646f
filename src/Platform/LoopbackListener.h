#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QString>

#include <optional>

namespace Platform {

// Whose program would take a connection to a loopback address and port, read from the kernel's socket
// tables (/proc/net/tcp and tcp6 of this process's network). Another user of this computer may listen on
// any free loopback port, and a request that carries a session, a pairing secret or a bearer token must
// never reach such a listener: every such request asks this first.
struct LoopbackListener {
    enum class Owner {
        // Nothing listens there.
        nobody,
        // Every listener that could take the connection is this user's.
        thisUser,
        // At least one such listener belongs to another user (`uid`).
        otherUser,
        // The socket tables cannot be read.
        unknown,
    };

    Owner owner = Owner::unknown;
    quint16 port = 0;
    uint uid = 0;

    bool isOurs() const { return owner == Owner::thisUser; }
    // What holds the port, as a person reads it: "another user of this computer (uid 65534, nobody)".
    QString holder() const;
    // Why nothing was sent to the port, or an empty text when it is ours.
    QString refusal() const;

    // The listeners in the given tables that take a connection to `address` at `port`: one bound to that
    // address, to every address of its family, or (dual stack) to every IPv6 address or to the IPv4
    // address mapped into IPv6. `uid` is this user's. An empty `tcp` table means it could not be read.
    static LoopbackListener in(const QHostAddress &address, quint16 port, const QByteArray &tcp,
                               const QByteArray &tcp6, uint uid);
    // The same from this process's own tables and effective user.
    static LoopbackListener of(const QHostAddress &address, quint16 port);
    static LoopbackListener of(quint16 port) { return of(QHostAddress(QHostAddress::LocalHost), port); }

    // The user who owns the far end of a connected TCP socket of this process to a loopback address: the
    // program that took the connection (a connection a listener has not accepted yet belongs to the
    // listener's owner). Asked after connecting, it names the very program that will read what is sent,
    // where a check of the listener before connecting could be overtaken by another program taking the
    // port. None when the socket is not a connected TCP socket or the kernel does not say.
    static std::optional<uint> peerOwner(int connectedSocket);
};

} // namespace Platform
