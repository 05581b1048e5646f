#pragma once

// The asynchronous toolkit: how every task of this code base is cancelled, fenced and time-limited.
//
// A QCoro task cannot be stopped from outside, so cancellation is cooperative:
//
//   * `CancellationToken` is a shared flag with a signal. A task takes one by value, checks it after every
//     `co_await` (`token.throwIfCancelled()` or `if (token.isCancelled()) co_return;`) and hands it the
//     `QNetworkReply` it waits on (`token.own(reply)`), so that cancelling also aborts the transfer at once.
//   * `CancellationSource` is the generation fence a model owns for one purpose ("load the roster",
//     "follow the stream"): `restart()` cancels the previous generation and hands out a fresh token, and the
//     source cancels its current token when the model is destroyed.
//   * `OwnerGuard` (OwnerGuard.h) pairs a `QPointer` to the model with that token: after an await the task
//     touches the model only while the guard is live.
//   * `sleep(...)` (Sleep.h) is a cancellable sleep, `withTimeout(...)` (Timeout.h) puts a time limit on
//     any task, and `untilFinished(reply, token)` (WakeUp.h) waits for a reply. `WakeUp` (WakeUp.h)
//     resumes on the first of several signals. All are plain awaitables that never resume the awaiting
//     frame once they are destroyed, so they are safe inside a `QCoro::AsyncGenerator` that may be destroyed
//     while suspended (awaiting a `QCoro::Task` there is not: the task would later resume a freed frame).
//   * `ReplyHandle` (ReplyHandle.h) owns a reply: it aborts and deletes it when the owning frame goes away.
//   * `OperationCancelled` and `OperationTimedOut` (OperationErrors.h) are what the checkpoints throw;
//     `TransferError` (TransferError.h) carries a failure of the network layer as Qt reported it.
//
// Typical use in a model:
//
//   QCoro::Task<> RosterModel::reload()
//   {
//       const auto token = m_reload.restart();          // a newer reload makes this one stale
//       OwnerGuard guard(this, token);
//       ReplyHandle reply = token.own(m_network->get(request));
//       co_await untilFinished(reply.get());               // any awaitable that is safe to abandon
//       if (!guard) co_return;                             // stale or destroyed: drop silently
//       guard->apply(reply->readAll());
//   }
//
// Everything here lives on one thread (the thread of the model that owns the source).

#include "ZuzodozizOrir/Async/OperationErrors.h"

#include <QObject>

#include <functional>
#include <memory>

class QNetworkReply;

namespace ZuzodozizOrir {

class ReplyHandle;

namespace detail {

// The shared state of a token. A QObject so that awaiters and replies can connect to `cancelled`.
class CancellationState : public QObject {
    Q_OBJECT
public:
    bool isCancelled = false;
    void cancel();

Q_SIGNALS:
    void cancelled();
};

} // namespace detail

class CancellationToken {
public:
    // A fresh token that nothing has cancelled yet.
    CancellationToken();

    bool isCancelled() const { return m_state->isCancelled; }
    // The checkpoint after an await: throws `OperationCancelled` once the token is cancelled.
    void throwIfCancelled() const;
    // Cancels this token (and its children). Idempotent; the `cancelled` signal is emitted once.
    void cancel() const;

    // A token that is cancelled together with this one, but can also be cancelled on its own (for one
    // sub-step, such as a request under a time limit) without cancelling this one.
    CancellationToken child() const;

    // Aborts `reply` when the token is cancelled (at once when it already is). Does not take ownership.
    void abortOnCancel(QNetworkReply *reply) const;
    // Takes ownership of `reply` and aborts it on cancellation: the usual way to start a request.
    ReplyHandle own(QNetworkReply *reply) const;

    // Runs `action` once when the token is cancelled, unless `context` is gone by then; at once when the
    // token is already cancelled.
    void onCancel(QObject *context, std::function<void()> action) const;

    // The object whose `cancelled()` signal fires on cancellation, for awaiters.
    const detail::CancellationState *notifier() const { return m_state.get(); }

    bool operator==(const CancellationToken &other) const { return m_state == other.m_state; }

private:
    std::shared_ptr<detail::CancellationState> m_state;
};

// The generation fence of one purpose: each `restart()` makes the previous generation stale (its token
// cancelled, its reply aborted). Destroying the source cancels its current token.
class CancellationSource {
public:
    CancellationSource() = default;
    ~CancellationSource() { m_current.cancel(); }
    CancellationSource(const CancellationSource &) = delete;
    CancellationSource &operator=(const CancellationSource &) = delete;

    // The current generation's token.
    CancellationToken token() const { return m_current; }
    // Cancels the current generation and starts a new one; returns the new token.
    CancellationToken restart();
    // Cancels the current generation; `token()` stays cancelled until the next `restart()`.
    void cancel() { m_current.cancel(); }

private:
    CancellationToken m_current;
};

} // namespace ZuzodozizOrir
