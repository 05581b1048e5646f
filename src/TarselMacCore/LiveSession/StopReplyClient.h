#pragma once

#include "TarselMacCore/LiveSession/StopReply.h"
#include "TarselMacCore/Transport/TransportRequest.h"

#include <QCoro/QCoroTask>

namespace TarselMacCore {

class TransportCore;

// The two stop calls of the account's server: stop a teammate's running turn, and retry a pending cleanup
// with its receipt. Both carry a JSON body, have a 10-second limit, and answer 401 by throwing
// `server(401)` without reading the body; every other reply is read into an outcome.
namespace StopReplyClient {

inline constexpr int timeLimitMs = 10'000;

// POST /api/bots/{id}/interrupt with {}; throws badOrigin for an id outside the stop path rule.
TransportRequest interruptRequest(const TransportCore &transport, const QString &botId);
// POST /api/bots/{id}/stop-cleanup with {"receipt": receipt}.
TransportRequest cleanupRequest(const TransportCore &transport, const QString &botId, const QString &receipt);

QCoro::Task<StopReplyOutcome> interrupt(TransportCore transport, QString botId);
// A receipt that is not one is never sent: `failed` with the stale sentence, no request.
QCoro::Task<StopReplyOutcome> retryStopCleanup(TransportCore transport, QString botId, QString receipt);

} // namespace StopReplyClient

} // namespace TarselMacCore
