#pragma once

#include "TarselMacCore/LiveSession/StopReply.h"
#include "TarselMacCore/Messages/ApprovalOutcome.h"
#include "TarselMacCore/Messages/SendReceipt.h"
#include "ZuzodozizOrir/Async/CancellationToken.h"
#include "ZuzodozizOrir/Models/Fleet.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <optional>

namespace ZuzodozizOrir {
struct StreamFrame;
}

namespace TarselMacCore {

// The seven server operations the live session needs. The account's server client provides them; tests
// substitute a fake. Further capabilities (rooms, settings, the account roster, ...) are separate small
// contracts that the session looks for on the same object at the moment of use.
class NativeSessionTransport {
public:
    using EventHandler = std::function<void(const ZuzodozizOrir::StreamFrame &)>;
    using HelloHandler = std::function<void(const QString &cursor, bool resumed)>;

    virtual ~NativeSessionTransport() = default;

    // The account's teammates and rooms, each with up to `messages` latest messages of its thread.
    virtual QCoro::Task<ZuzodozizOrir::Fleet> roster(int messages) = 0;
    // Follows the event stream, resuming from `lastEventId` when present and not empty ("Last-Event-ID").
    // Hellos go to `onHello`, every other frame to `onEvent`, in stream order. Returns when the stream
    // ends, throws when it fails; cancelling `token` ends it quietly.
    virtual QCoro::Task<> events(std::optional<QString> lastEventId, EventHandler onEvent,
                                 HelloHandler onHello, ZuzodozizOrir::CancellationToken token) = 0;
    virtual QCoro::Task<SendReceipt> send(QString text, QString to, QString clientIntentId) = 0;
    virtual QCoro::Task<ApprovalOutcome> respond(QString botId, QString requestId, QString behavior,
                                                 std::optional<QString> message) = 0;
    virtual QCoro::Task<QString> memory(QString botId) = 0;
    virtual QCoro::Task<StopReplyOutcome> interrupt(QString botId) = 0;
    virtual QCoro::Task<StopReplyOutcome> retryStopCleanup(QString botId, QString receipt) = 0;
};

} // namespace TarselMacCore
