#pragma once

#include "TarselMacCore/Transport/HttpSession.h"
#include "TarselMacCore/Transport/TransportRequest.h"

#include <QCoro/QCoroTask>
#include <QNetworkReply>

#include <memory>

namespace TarselMacCore {

// The loading steps shared by every send of the transport: the plain-http loopback check, the
// redirect rule, and telling an HTTP answer from a failure that never reached one.
namespace HttpExchange {

struct Response {
    int status = 0;
    QByteArray body;
    QList<QNetworkReply::RawHeaderPair> headers;
};

// Starts the request (after the loopback check for plain http, which refuses with `badOrigin`) with
// the shared redirect policy. The reply is owned by the caller.
QCoro::Task<std::unique_ptr<QNetworkReply>> start(std::shared_ptr<HttpSession> session,
                                                  TransportRequest request);

// Waits for the whole body. Throws HttpClientError when no HTTP answer arrived (or it broke off).
QCoro::Task<Response> loadWhole(std::shared_ptr<HttpSession> session, TransportRequest request);

// The status of a reply whose head has arrived, or no value. A reply that failed below HTTP (no
// connection, time limit, abort, TLS) has no status worth reading even when one was set.
std::optional<int> answeredStatus(const QNetworkReply &reply);

// Throws the HttpClientError of a reply that failed below HTTP; does nothing otherwise.
void throwIfClientFailure(const QNetworkReply &reply);

} // namespace HttpExchange

} // namespace TarselMacCore
