#include "TarselMacCore/Nearby/TarselOSLinkConnection.h"

#include "TarselMacCore/Nearby/TarselOSLinkService.h"

#include <QSslSocket>
#include <QTimer>

namespace TarselMacCore {

namespace Protocol = TarselOSLinkProtocol;

namespace {
// A peer that neither finishes its request nor reads its answer is let go after this long.
constexpr int idleLimitMs = 60'000;
} // namespace

TarselOSLinkConnection::TarselOSLinkConnection(QSslSocket *socket, QPointer<TarselOSLinkService> service)
    : m_socket(socket)
    , m_service(std::move(service))
{
    m_socket->setParent(this);
    m_socket->setReadBufferSize(Protocol::maximumFrame);
    connect(m_socket, &QIODevice::readyRead, this, &TarselOSLinkConnection::receive);
    connect(m_socket, &QAbstractSocket::disconnected, this, &TarselOSLinkConnection::finish);
    connect(m_socket, &QAbstractSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) {
        // An answer being written still counts as processed when the peer is gone.
        m_socket->abort();
        finish();
    });
    QTimer::singleShot(idleLimitMs, this, [this] {
        m_socket->abort();
        finish();
    });
    // Bytes may have arrived with the handshake.
    if (m_socket->bytesAvailable() > 0)
        QTimer::singleShot(0, this, &TarselOSLinkConnection::receive);
}

TarselOSLinkConnection::~TarselOSLinkConnection() = default;

void TarselOSLinkConnection::receive()
{
    if (m_answering || m_finished) {
        m_socket->readAll(); // bytes after the first frame are discarded
        return;
    }
    m_buffer.append(m_socket->readAll());
    std::optional<QByteArray> payload;
    try {
        payload = Protocol::takeFrame(m_buffer);
    } catch (const Protocol::FrameError &) {
        sendError();
        return;
    }
    if (!payload)
        return;
    m_answering = true;
    m_buffer.clear();
    const std::optional<Protocol::Request> request = Protocol::decodeRequest(*payload);
    if (!request) {
        sendError();
        return;
    }
    if (!m_service) {
        m_socket->abort();
        finish();
        return;
    }
    auto task = answerIn(this, m_service, *request);
    Q_UNUSED(task);
}

QCoro::Task<> TarselOSLinkConnection::answerIn(QPointer<TarselOSLinkConnection> self,
                                               QPointer<TarselOSLinkService> service,
                                               Protocol::Request request)
{
    auto answer = service->handle(std::move(request));
    const Protocol::Response response = co_await std::move(answer);
    if (!self)
        co_return;
    if (self->m_finished)
        co_return;
    QByteArray frame;
    try {
        frame = Protocol::framed(Protocol::encode(response));
    } catch (const std::exception &) {
        self->sendError();
        co_return;
    }
    self->send(frame, response.kind == u"paired");
}

void TarselOSLinkConnection::sendError()
{
    m_answering = true;
    QByteArray frame;
    try {
        frame = Protocol::framed(
            Protocol::encode(Protocol::Response::failure(Protocol::ErrorText::invalidRequest)));
    } catch (const std::exception &) {
        frame.clear(); // the connection still closes, without data
    }
    send(frame, false);
}

void TarselOSLinkConnection::send(const QByteArray &frame, bool paired)
{
    m_paired = paired;
    if (!frame.isEmpty())
        m_socket->write(frame);
    // Closes once the answer has been handed to the network; `disconnected` then finishes.
    m_socket->disconnectFromHost();
    if (m_socket->state() == QAbstractSocket::UnconnectedState)
        finish();
}

void TarselOSLinkConnection::finish()
{
    if (m_finished)
        return;
    m_finished = true;
    // Only after the "paired" answer has left (or its peer is gone) does the link switch to the new key.
    if (m_paired && m_service) {
        QPointer<TarselOSLinkService> service = m_service;
        QTimer::singleShot(0, service, [service] {
            if (service)
                service->finishPairingHandshake();
        });
    }
    deleteLater();
}

} // namespace TarselMacCore

#include "moc_TarselOSLinkConnection.cpp"
