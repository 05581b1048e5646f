#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace TarselMacCore {

// Stopping a teammate's running turn: what was asked, what the server confirmed, and what the user still
// has to see when it could not be confirmed.

enum class StopReplyOperation { stop, cleanup };

struct StopReplyOutcome {
    enum class Kind { stopped, cleanupPending, failed };

    Kind kind = Kind::stopped;
    QString receipt; // cleanupPending only
    QString message; // cleanupPending and failed

    static StopReplyOutcome stopped() { return {Kind::stopped, {}, {}}; }
    static StopReplyOutcome cleanupPending(QString receipt, QString message)
    {
        return {Kind::cleanupPending, std::move(receipt), std::move(message)};
    }
    static StopReplyOutcome failed(QString message) { return {Kind::failed, {}, std::move(message)}; }

    bool operator==(const StopReplyOutcome &) const = default;
};

struct StopReplyRecovery {
    QString threadId;
    std::optional<QString> receipt; // absent when no retry is possible
    QString message;

    bool operator==(const StopReplyRecovery &) const = default;
};

// One teammate's stop: the request in flight and what waits for the user. The empty state has neither.
struct StopReplyState {
    std::optional<StopReplyOperation> pending;
    std::optional<StopReplyRecovery> recovery;

    bool isEmpty() const { return !pending && !recovery; }
    bool operator==(const StopReplyState &) const = default;
};

namespace StopReplyCopy {
QString unknown();
QString retryFailed();
QString stale();
} // namespace StopReplyCopy

namespace StopReplyResponse {
// 64 lower-case hexadecimal digits, nothing else.
bool isReceipt(const QString &text);
// Reads a reply of any status but 401 into an outcome; never fails. `original` is the receipt that was
// sent with a cleanup.
StopReplyOutcome parse(int status, const QByteArray &data, StopReplyOperation operation,
                       const std::optional<QString> &original);
} // namespace StopReplyResponse

// A teammate id fit for the stop paths: one or more ASCII letters, digits, "-" and "_", returned unchanged.
// Throws TarselTransportError::badOrigin otherwise, before any request is built.
QString stopPathId(const QString &botId);

} // namespace TarselMacCore
