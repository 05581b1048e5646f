#pragma once

#include "TarselMacCore/Transport/HttpSession.h"
#include "TarselMacCore/Transport/TransportRequest.h"
#include "ZuzodozizOrir/Async/CancellationToken.h"
#include "ZuzodozizOrir/Async/ReplyHandle.h"

#include <QCoro/QCoroTask>
#include <QNetworkReply>

#include <memory>

namespace TarselMacCore {

// The loading steps shared by every send of the transport: the plain-http loopback check, the
// redirect rule, cancellation, and telling an HTTP answer from a failure that never reached one
// (ZuzodozizOrir::TransferError, Qt's code and sentence unchanged).
namespace HttpExchange {

struct Response {
    int status = 0;
    QByteArray body;
    QList<QNetworkReply::RawHeaderPair> headers;
};

// Starts the request (after the loopback check for plain http, which refuses with `badOrigin`) without
// following redirects. The token aborts the transfer when cancelled.
QCoro::Task<ZuzodozizOrir::ReplyHandle> start(std::shared_ptr<HttpSession> session, TransportRequest request,
                                              ZuzodozizOrir::CancellationToken token);

// Waits for the whole body. Throws TransferError when no HTTP answer arrived (or it broke off), and
// OperationCancelled when the token was cancelled.
QCoro::Task<Response> loadWhole(std::shared_ptr<HttpSession> session, TransportRequest request,
                                ZuzodozizOrir::CancellationToken token = {});

// Suspends until the reply has more bytes, its head or its end. Throws OperationCancelled when the
// token was cancelled, and TransferError when the reply was destroyed.
QCoro::Task<> waitForMore(const ZuzodozizOrir::ReplyHandle &reply, ZuzodozizOrir::CancellationToken token);

// A started reply whose status line has arrived.
struct Head {
    ZuzodozizOrir::ReplyHandle reply;
    int status = 0;
};

// Starts the request as `start` does, keeps Qt's read buffer at `readBufferSize` bytes, and waits for
// the status. A failure below HTTP throws its TransferError; with `refuseRedirects` a 3xx aborts the
// transfer and throws `redirectRefused`. The body is left to the caller.
QCoro::Task<Head> startForHead(std::shared_ptr<HttpSession> session, TransportRequest request,
                               ZuzodozizOrir::CancellationToken token, qint64 readBufferSize,
                               bool refuseRedirects = true);

// Reads the rest of the body. More than `maximumBytes` aborts the transfer and throws `unreadable`; a
// failure below HTTP throws its TransferError; a cancelled token throws OperationCancelled.
QCoro::Task<QByteArray> readBounded(const ZuzodozizOrir::ReplyHandle &reply, qint64 maximumBytes,
                                    ZuzodozizOrir::CancellationToken token, qint64 expectedBytes = 0);

// The status of a reply whose head has arrived, or no value. A reply that failed below HTTP (no
// connection, time limit, abort, TLS) has no status worth reading even when one was set.
std::optional<int> answeredStatus(const QNetworkReply &reply);

// Throws the TransferError of a reply that failed below HTTP; does nothing otherwise.
void throwIfClientFailure(const QNetworkReply &reply);

} // namespace HttpExchange

} // namespace TarselMacCore
