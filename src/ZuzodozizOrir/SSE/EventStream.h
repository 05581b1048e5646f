#pragma once

#include "ZuzodozizOrir/Logging.h"

#include "ZuzodozizOrir/Async/CancellationToken.h"
#include "ZuzodozizOrir/Async/ReplyHandle.h"
#include "ZuzodozizOrir/CompanionLink/APIRedirectPolicy.h"
#include "ZuzodozizOrir/Frames/StreamFrame.h"

#include <QCoro/QCoroAsyncGenerator>
#include <QNetworkRequest>

class QNetworkAccessManager;

namespace ZuzodozizOrir {

// Sends one prepared request and reads its body as server-sent events, yielding every event's data
// decoded as a `StreamFrame`, in arrival order:
//
//     auto frames = eventStream(request, &manager, policy, token);
//     QCORO_FOREACH (const StreamFrame &frame, frames) { ... }
//
// The request leaves at once (before the first frame is asked for), with cookie handling switched off
// (a "Cookie" header set by the caller is still sent), no redirect followed and the policy's certificate
// pin checked; nothing else about it is changed. An undecodable frame is logged with its kind and
// skipped. The sequence ends without error when the body ends, or throws the first failure:
//   - `APIError::transport` when a pin is required but none is configured (nothing is sent), or the
//     reply is not HTTP;
//   - `APIError::status` for any status other than 200 (a redirect with its sentence), before any frame
//     and without reading the refused body;
//   - `TransferError` for a failure of the network layer (no connection, TLS or pin, dropped connection);
//   - `OperationCancelled` when `token` is cancelled.
// Destroying the generator or cancelling the token aborts the transfer. Frames not taken yet wait in the
// reply's buffer, which has no bound. Reconnecting and resuming ("Last-Event-ID") are the caller's.
QCoro::AsyncGenerator<StreamFrame> eventStream(QNetworkRequest request, QNetworkAccessManager *session,
                                               const APIRedirectPolicy &policy = APIRedirectPolicy::shared(),
                                               CancellationToken token = {});

// The same reading for a reply that the caller started and whose head it has already judged (a 200):
// the body is read as server-sent events at once. Failures below HTTP throw `TransferError`, a cancelled
// token `OperationCancelled`; destroying the generator aborts the transfer.
QCoro::AsyncGenerator<StreamFrame> eventStreamBody(ReplyHandle reply, CancellationToken token = {});

namespace EventStreamDetail {
// The frame an event's data holds, or none after logging "dropped an undecodable frame (kind: …)" as far as
// `undecodableLog` lets that line through.
std::optional<StreamFrame> decodeEventData(const QString &data, LogRateLimit &undecodableLog);
} // namespace EventStreamDetail

} // namespace ZuzodozizOrir
