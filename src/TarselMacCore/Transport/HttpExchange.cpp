#include "TarselMacCore/Transport/HttpExchange.h"

#include "Platform/LoopbackListener.h"
#include "TarselMacCore/Transport/CheckedLoopbackProxy.h"
#include "TarselMacCore/Transport/LoopbackGuard.h"
#include "TarselMacCore/Transport/OwnServerRoute.h"
#include "TarselMacCore/Transport/TarselTransportError.h"
#include "ZuzodozizOrir/Async/TransferError.h"
#include "ZuzodozizOrir/Async/WakeUp.h"

namespace TarselMacCore::HttpExchange {

using ZuzodozizOrir::CancellationToken;
using ZuzodozizOrir::ReplyHandle;
using ZuzodozizOrir::TransferError;

namespace {

// Qt reports an HTTP error status (404, 500 ...) as a reply error too; those are answers. Codes below
// 200 are failures of the connection, the time limit, TLS or a proxy: no answer was read.
bool isClientFailure(QNetworkReply::NetworkError error)
{
    return error != QNetworkReply::NoError && int(error) < 200;
}

} // namespace

std::optional<int> answeredStatus(const QNetworkReply &reply)
{
    if (isClientFailure(reply.error()))
        return std::nullopt;
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        return std::nullopt;
    return status.toInt();
}

void throwIfClientFailure(const QNetworkReply &reply)
{
    if (isClientFailure(reply.error()) ||
        (reply.isFinished() && !reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()))
        throw TransferError::fromReply(reply);
}

QCoro::Task<> waitForMore(const ReplyHandle &reply, CancellationToken token)
{
    {
        ZuzodozizOrir::WakeUp wake;
        wake.watchReply(reply.get());
        wake.onCancel(token);
        co_await std::move(wake);
    }
    token.throwIfCancelled();
    if (!reply)
        throw TransferError(QNetworkReply::OperationCanceledError, QStringLiteral("Operation canceled"));
}

QCoro::Task<Head> startForHead(std::shared_ptr<HttpSession> session, TransportRequest request,
                               CancellationToken token, qint64 readBufferSize, bool refuseRedirects)
{
    auto starting = start(std::move(session), std::move(request), token);
    ReplyHandle reply = co_await std::move(starting);
    // Qt would otherwise buffer a whole body on its own; this keeps what it holds small. Not for what goes
    // through this computer's relay: Qt's SOCKS5 client stops reading for good once a bounded buffer has
    // filled (an 8 MiB reply stalled after about 1 MiB). The readers still stop at their own limits.
    reply->setReadBufferSize(CheckedLoopbackProxy::carries(reply->url()) ? 0 : readBufferSize);
    while (!reply->isFinished() && !reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) {
        auto waiting = waitForMore(reply, token);
        co_await std::move(waiting);
    }
    throwIfClientFailure(*reply.get());
    const std::optional<int> status = answeredStatus(*reply.get());
    if (!status)
        throw TransferError::fromReply(*reply.get());
    if (refuseRedirects && *status >= 300 && *status <= 399) {
        reply->abort();
        throw TarselTransportError::redirectRefused();
    }
    co_return Head{std::move(reply), *status};
}

QCoro::Task<QByteArray> readBounded(const ReplyHandle &reply, qint64 maximumBytes, CancellationToken token,
                                    qint64 expectedBytes)
{
    QByteArray body;
    if (expectedBytes >= 1 && expectedBytes <= maximumBytes)
        body.reserve(expectedBytes);
    for (;;) {
        const qint64 available = reply->bytesAvailable();
        if (available > 0) {
            if (body.size() + available > maximumBytes) {
                reply->abort();
                throw TarselTransportError::unreadable();
            }
            body += reply->read(available);
            continue;
        }
        if (reply->isFinished())
            break;
        auto waiting = waitForMore(reply, token);
        co_await std::move(waiting);
    }
    throwIfClientFailure(*reply.get());
    co_return body;
}

QCoro::Task<ReplyHandle> start(std::shared_ptr<HttpSession> session, TransportRequest request,
                               CancellationToken token)
{
    token.throwIfCancelled();
    QUrl url = request.request.url();
    // An address of the application's own server goes where that server listens now.
    if (const std::optional<OwnServerRoute::Route> route = OwnServerRoute::route(url)) {
        if (!route->port)
            throw TransferError(QNetworkReply::ConnectionRefusedError, route->refusal);
        if (url.port() != *route->port) {
            url.setHost(QStringLiteral("127.0.0.1"));
            url.setPort(*route->port);
            request.request.setUrl(url);
            if (request.request.hasRawHeader("Origin"))
                request.request.setRawHeader(
                    "Origin", (url.scheme() + QStringLiteral("://127.0.0.1:") + QString::number(*route->port))
                                  .toLatin1());
        }
    }
    const bool plain = url.scheme() == u"http";
    // The requests the relay carries are the ones checked here first: the same test names both.
    if (CheckedLoopbackProxy::carries(url)) {
        auto check = LoopbackGuard::loopbackAddresses(url.host());
        const QList<QHostAddress> addresses = co_await std::move(check);
        token.throwIfCancelled();
        if (addresses.isEmpty() && plain)
            throw TarselTransportError::badOrigin();
        // What the request carries (a session, a password, a code) goes only to a listener of this user.
        const quint16 port = quint16(url.port(plain ? 80 : 443));
        bool ours = false;
        for (const QHostAddress &address : addresses) {
            const Platform::LoopbackListener listener = Platform::LoopbackListener::of(address, port);
            if (listener.owner == Platform::LoopbackListener::Owner::otherUser ||
                listener.owner == Platform::LoopbackListener::Owner::unknown)
                throw WithheldRequest(listener.refusal());
            ours = ours || listener.isOurs();
        }
        if (!addresses.isEmpty() && !ours)
            throw TransferError(QNetworkReply::ConnectionRefusedError, QStringLiteral("Connection refused"));
        // The listener was checked just now: the request goes out on a connection made now, never on a kept
        // one, which the network manager would silently make again (and send the request down) after the
        // checked listener died and another took its port.
        request.request.setRawHeader("Connection", "close");
    }

    // A 3xx is handed back, never followed: a redirect could carry the session cookie elsewhere.
    request.request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                                 QNetworkRequest::ManualRedirectPolicy);
    QNetworkAccessManager *manager = session->manager();
    QNetworkReply *reply = nullptr;
    if (request.body)
        reply = manager->sendCustomRequest(request.request, request.method, *request.body);
    else if (request.method == "GET")
        reply = manager->get(request.request);
    else
        reply = manager->sendCustomRequest(request.request, request.method);
    co_return token.own(reply);
}

QCoro::Task<Response> loadWhole(std::shared_ptr<HttpSession> session, TransportRequest request,
                                CancellationToken token)
{
    auto starting = start(session, std::move(request), token);
    ReplyHandle reply = co_await std::move(starting);
    co_await ZuzodozizOrir::untilFinished(reply.get(), token);
    if (!reply)
        throw TransferError(QNetworkReply::OperationCanceledError, QStringLiteral("Operation canceled"));
    throwIfClientFailure(*reply.get());
    const std::optional<int> status = answeredStatus(*reply.get());
    if (!status)
        throw TransferError::fromReply(*reply.get());
    co_return Response{*status, reply->readAll(), reply->rawHeaderPairs()};
}

} // namespace TarselMacCore::HttpExchange
