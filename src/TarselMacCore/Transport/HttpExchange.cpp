#include "TarselMacCore/Transport/HttpExchange.h"

#include "TarselMacCore/Transport/HttpClientError.h"
#include "TarselMacCore/Transport/LoopbackGuard.h"
#include "TarselMacCore/Transport/NativeRedirectPolicy.h"
#include "TarselMacCore/Transport/TarselTransportError.h"

#include <QCoro/QCoroNetworkReply>

namespace TarselMacCore::HttpExchange {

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
        throw HttpClientError(reply.error(), reply.errorString());
}

QCoro::Task<std::unique_ptr<QNetworkReply>> start(std::shared_ptr<HttpSession> session,
                                                  TransportRequest request)
{
    const QUrl url = request.request.url();
    if (url.scheme() == u"http") {
        auto check = LoopbackGuard::resolvesToLoopbackOnly(url.host());
        const bool loopback = co_await std::move(check);
        if (!loopback)
            throw TarselTransportError::badOrigin();
    }

    NativeRedirectPolicy::shared().apply(request.request);
    QNetworkAccessManager *manager = session->manager();
    QNetworkReply *reply = nullptr;
    if (request.body)
        reply = manager->sendCustomRequest(request.request, request.method, *request.body);
    else if (request.method == "GET")
        reply = manager->get(request.request);
    else
        reply = manager->sendCustomRequest(request.request, request.method);
    co_return std::unique_ptr<QNetworkReply>(reply);
}

QCoro::Task<Response> loadWhole(std::shared_ptr<HttpSession> session, TransportRequest request)
{
    auto starting = start(session, std::move(request));
    std::unique_ptr<QNetworkReply> reply = co_await std::move(starting);
    co_await reply.get();
    throwIfClientFailure(*reply);
    const std::optional<int> status = answeredStatus(*reply);
    if (!status)
        throw HttpClientError(reply->error(), reply->errorString());
    co_return Response{*status, reply->readAll(), reply->rawHeaderPairs()};
}

} // namespace TarselMacCore::HttpExchange
