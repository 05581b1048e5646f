/*
 * Talks to the nearby link as a client, with one pre-shared-key TLS connection for each exchange.
 * `pair` and `send` build a request; `exchange` frames it, hands it to `exchangeRaw` and parses
 * the reply. `exchangeRaw` runs the socket in a local event loop until the link closes, an error
 * comes or the time runs out. The key is the state that changes: after a successful `pair`,
 * `adoptPairingKey` must be called if later exchanges are to use the key that came back.
 */
#include "support/NearbyLinkPeer.h"

#include <QEventLoop>
#include <QSslCipher>
#include <QSslConfiguration>
#include <QSslPreSharedKeyAuthenticator>
#include <QSslSocket>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

#include <nlohmann/json.hpp>

#include <memory>

namespace TestSupport {

namespace Protocol = TarselMacCore::TarselOSLinkProtocol;

std::optional<NearbyLinkPeer::Invitation> NearbyLinkPeer::Invitation::fromUrl(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != u"tarsel" || url.host() != u"tarsel-os-pair")
        return std::nullopt;
    const QUrlQuery query(url);
    Invitation invitation;
    invitation.endpointID = query.queryItemValue(u"endpoint"_qs);
    invitation.inviteID = query.queryItemValue(u"invite"_qs);
    const std::optional<QByteArray> key = Protocol::fromBase64Url(query.queryItemValue(u"key"_qs));
    bool expiresRead = false;
    // The read fails on an absent or non-numeric value, and the invitation is then refused below;
    // whether the time has already passed is not looked at.
    invitation.expiresMs = query.queryItemValue(u"expires"_qs).toLongLong(&expiresRead);
    if (!key || key->size() != 32 || !expiresRead || invitation.endpointID.isEmpty() ||
        invitation.inviteID.isEmpty())
        return std::nullopt;
    invitation.key = *key;
    return invitation;
}

NearbyLinkPeer::NearbyLinkPeer(QString host, std::function<quint16()> port, QString endpointID,
                               QByteArray key)
    : m_host(std::move(host))
    , m_port(std::move(port))
    , m_endpointID(std::move(endpointID))
    , m_key(std::move(key))
{
}

// Blocks the caller but runs events meanwhile, so a link served on the same thread can still
// answer.
NearbyLinkPeer::Exchange NearbyLinkPeer::exchangeRaw(const QList<QByteArray> &pieces, int timeoutMs) const
{
    QSslSocket socket;
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    // A client offering "1.2 or later" with only this suite gets a handshake failure: the phone pins 1.2.
    configuration.setProtocol(QSsl::TlsV1_2);
    configuration.setCiphers({QSslCipher(u"PSK-AES128-GCM-SHA256"_qs)});
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    socket.setSslConfiguration(configuration);
    const QByteArray identity = m_endpointID.toUtf8();
    const QByteArray key = m_key;
    QObject::connect(&socket, &QSslSocket::preSharedKeyAuthenticationRequired,
                     [identity, key](QSslPreSharedKeyAuthenticator *authenticator) {
                         authenticator->setIdentity(identity);
                         authenticator->setPreSharedKey(key);
                     });

    Exchange exchange;
    QEventLoop loop;
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    // Each piece after the first goes out a few milliseconds later, so that the link reads them apart.
    auto writeFrom = std::make_shared<std::function<void(int)>>();
    *writeFrom = [&socket, &pieces, writeFrom](int index) {
        // The link may close part way through the pieces; the rest are then dropped.
        if (index >= pieces.size() || socket.state() != QAbstractSocket::ConnectedState)
            return;
        socket.write(pieces[index]);
        socket.flush();
        if (index + 1 < pieces.size())
            QTimer::singleShot(3, &socket, [writeFrom, index] { (*writeFrom)(index + 1); });
    };
    QObject::connect(&socket, &QSslSocket::encrypted, [&] {
        exchange.encrypted = true;
        (*writeFrom)(0);
    });
    QObject::connect(&socket, &QIODevice::readyRead, [&] { exchange.received.append(socket.readAll()); });
    QObject::connect(&socket, &QAbstractSocket::disconnected, [&] {
        exchange.closedByLink = true;
        loop.quit();
    });
    QObject::connect(&socket, &QAbstractSocket::errorOccurred, [&](QAbstractSocket::SocketError error) {
        // Qt reports a close by the other side as an error before it signals the disconnect, so it
        // counts as a close here too.
        if (error == QAbstractSocket::RemoteHostClosedError)
            exchange.closedByLink = true;
        loop.quit();
    });
    // The port is asked for at each connection, so a link that comes back on another port is still
    // found.
    socket.connectToHostEncrypted(m_host, m_port());
    limit.start(timeoutMs);
    // A connection that failed at once has already called quit, which does nothing to a loop not
    // yet running; entering it then would wait out the whole limit.
    if (socket.state() != QAbstractSocket::UnconnectedState)
        loop.exec();
    // Takes what readyRead had not handed over when the loop ended.
    if (socket.isOpen())
        exchange.received.append(socket.readAll());
    *writeFrom = nullptr; // breaks the function's reference to itself
    socket.abort();
    return exchange;
}

std::optional<Protocol::Response> NearbyLinkPeer::exchange(const Protocol::Request &request) const
{
    const QByteArray payload = QByteArray::fromStdString(request.toJson().dump());
    // This ends when the link closes, not when a reply is complete, so a link that leaves the
    // connection open costs the full time limit.
    Exchange result = exchangeRaw({Protocol::framed(payload)});
    std::optional<QByteArray> answer;
    try {
        answer = Protocol::takeFrame(result.received);
    } catch (const Protocol::FrameError &) {
        return std::nullopt;
    }
    if (!answer)
        return std::nullopt;
    // Text that does not parse ends as no answer, the same result as silence or a broken frame.
    try {
        return Protocol::Response::fromJson(nlohmann::json::parse(answer->toStdString()));
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

Protocol::Request NearbyLinkPeer::request(const QString &kind) const
{
    Protocol::Request request;
    request.kind = kind;
    request.endpointID = m_endpointID;
    return request;
}

std::optional<Protocol::Response> NearbyLinkPeer::pair(const QString &inviteID,
                                                       const QString &deviceName) const
{
    Protocol::Request pairing = request(u"pair"_qs);
    pairing.inviteID = inviteID;
    pairing.deviceName = deviceName;
    return exchange(pairing);
}

std::optional<Protocol::Response> NearbyLinkPeer::send(const QString &kind, std::optional<QString> requestID,
                                                       std::optional<QString> text) const
{
    Protocol::Request one = request(kind);
    one.requestID = std::move(requestID);
    one.text = std::move(text);
    return exchange(one);
}

bool NearbyLinkPeer::adoptPairingKey(const Protocol::Response &paired)
{
    if (paired.kind != u"paired" || !paired.text)
        return false;
    const std::optional<QByteArray> key = Protocol::fromBase64Url(*paired.text);
    if (!key || key->size() != 32)
        return false;
    // Replaced only after the checks, so a refused reply leaves the old key in use. Each
    // connection copies the key as it starts, so the next one uses this.
    m_key = *key;
    return true;
}

} // namespace TestSupport
