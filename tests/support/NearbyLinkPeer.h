#pragma once

// The phone's side of the nearby link, for tests, the benchmark and the nearby-link-peer program: a TLS 1.2
// client with the pre-shared key under the invitation's endpoint id, one framed request per connection and
// the one framed answer read back. Each exchange runs a local event loop, so the link under test (in the same
// thread) serves it meanwhile.

#include "TarselMacCore/Nearby/TarselOSLinkProtocol.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace TestSupport {

class NearbyLinkPeer {
public:
    // What the QR code carries.
    struct Invitation {
        QString endpointID;
        QString inviteID;
        QByteArray key;
        qint64 expiresMs = 0;

        static std::optional<Invitation> fromUrl(const QString &url);
    };

    // What one connection gave: whether TLS came up, every byte received, and whether the link closed it.
    struct Exchange {
        bool encrypted = false;
        QByteArray received;
        bool closedByLink = false;
    };

    // `port` is asked before each connection: the link listens on a new port after each key change.
    NearbyLinkPeer(QString host, std::function<quint16()> port, QString endpointID, QByteArray key);

    void setKey(QByteArray key) { m_key = std::move(key); }
    const QByteArray &key() const { return m_key; }
    const QString &endpointID() const { return m_endpointID; }

    // Sends `pieces` one after the other (a few milliseconds apart) on one new connection and collects what
    // comes back until the link closes or `timeoutMs` passes.
    Exchange exchangeRaw(const QList<QByteArray> &pieces, int timeoutMs = 5000) const;
    // One framed request, its framed answer decoded; none when no whole answer came.
    std::optional<TarselMacCore::TarselOSLinkProtocol::Response>
    exchange(const TarselMacCore::TarselOSLinkProtocol::Request &request) const;

    // A request of `kind` to this peer's endpoint.
    TarselMacCore::TarselOSLinkProtocol::Request request(const QString &kind) const;
    std::optional<TarselMacCore::TarselOSLinkProtocol::Response> pair(const QString &inviteID,
                                                                      const QString &deviceName) const;
    std::optional<TarselMacCore::TarselOSLinkProtocol::Response>
    send(const QString &kind, std::optional<QString> requestID = {}, std::optional<QString> text = {}) const;
    // Takes the key of a "paired" answer; false when the answer carries none.
    bool adoptPairingKey(const TarselMacCore::TarselOSLinkProtocol::Response &paired);

private:
    QString m_host;
    std::function<quint16()> m_port;
    QString m_endpointID;
    QByteArray m_key;
};

} // namespace TestSupport
