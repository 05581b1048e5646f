/*
 * Accepts clients on a loopback port and gives each an upstream socket of its own; signal handlers
 * then copy what arrives on one side to the other and pass a disconnect across. `listen()` must
 * succeed before `origin()` is read, because port 0 lets the system pick the port only then. Bytes
 * move only while an event loop runs.
 */
#pragma once

// A loopback relay between a client and a server: every connection to the relay is piped to the target
// port, so a test can cut the client's connections (`cutAll`) while the server keeps running.

#include <QHostAddress>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <memory>

namespace EndToEnd {

class TcpRelay {
public:
    explicit TcpRelay(quint16 targetPort)
        : m_targetPort(targetPort)
    {
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] { accept(); });
    }
    ~TcpRelay() { cutAll(); }

    bool listen() { return m_server.listen(QHostAddress::LocalHost, 0); }
    QString origin() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }
    int connectionsSeen() const { return m_seen; }

    // Resets every connection now open, in both directions.
    void cutAll()
    {
        // Aborting a connected client runs its `disconnected` handler at once, but `deleteLater`
        // frees nothing until the event loop turns, so the upstream is still there to abort.
        for (const auto &pair : m_pairs) {
            if (pair.first)
                pair.first->abort();
            if (pair.second)
                pair.second->abort();
        }
        m_pairs.clear();
    }

private:
    void accept()
    {
        while (QTcpSocket *client = m_server.nextPendingConnection()) {
            ++m_seen;
            // The client socket owns the upstream one, so deleting the client frees both and turns
            // their QPointers in `m_pairs` null.
            auto *upstream = new QTcpSocket(client);
            QObject::connect(client, &QTcpSocket::readyRead, upstream, [client, upstream] {
                // Bytes that arrive before the upstream is connected stay in the client's buffer;
                // the `connected` handler sends them.
                if (upstream->state() == QAbstractSocket::ConnectedState)
                    upstream->write(client->readAll());
            });
            QObject::connect(upstream, &QTcpSocket::connected, client,
                             [client, upstream] { upstream->write(client->readAll()); });
            QObject::connect(upstream, &QTcpSocket::readyRead, client,
                             [client, upstream] { client->write(upstream->readAll()); });
            QObject::connect(upstream, &QTcpSocket::disconnected, client,
                             [client] { client->disconnectFromHost(); });
            QObject::connect(client, &QTcpSocket::disconnected, client, [client, upstream] {
                upstream->disconnectFromHost();
                client->deleteLater();
            });
            upstream->connectToHost(QHostAddress::LocalHost, m_targetPort);
            m_pairs.append({QPointer<QTcpSocket>(client), QPointer<QTcpSocket>(upstream)});
        }
    }

    QTcpServer m_server;
    quint16 m_targetPort;
    QList<std::pair<QPointer<QTcpSocket>, QPointer<QTcpSocket>>> m_pairs;
    int m_seen = 0;
};

} // namespace EndToEnd
