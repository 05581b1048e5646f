#pragma once

#include "ZuzodozizOrir/Async/CancellationToken.h"

#include <QObject>
#include <QTimer>

#include <chrono>
#include <coroutine>
#include <memory>
#include <utility>

class QNetworkReply;

namespace ZuzodozizOrir {

// An awaitable that resumes the awaiting coroutine on the first of the signals it was told to watch.
//
// Unlike awaiting a QCoro task, it keeps no coroutine alive behind the caller's back: its connections die
// with it, so a frame that is destroyed while suspended here (a dropped `AsyncGenerator`) is never resumed.
// A watched sender that is destroyed also wakes it, so an await never hangs on a dead object. Build it,
// add sources, `co_await` it once; `co_await` gives the index of the source that fired (in the order the
// sources were added; a sender's destruction counts as its own source), or -1 when it was already woken.
class WakeUp {
public:
    WakeUp();
    ~WakeUp();
    WakeUp(WakeUp &&) noexcept;
    WakeUp &operator=(WakeUp &&) noexcept;
    WakeUp(const WakeUp &) = delete;
    WakeUp &operator=(const WakeUp &) = delete;

    // Wakes on `signal` of `sender` (or on its destruction). Returns the source index.
    template <typename Sender, typename Signal> int on(const Sender *sender, Signal signal)
    {
        const int index = m_state->sources++;
        if (!sender) {
            m_state->wake(index);
            return index;
        }
        State *state = m_state.get();
        QObject::connect(sender, signal, &state->context, [state, index] { state->wake(index); });
        QObject::connect(sender, &QObject::destroyed, &state->context,
                         [state, index] { state->wake(index); });
        return index;
    }
    // Wakes when `token` is cancelled (at once when it already is).
    int onCancel(const CancellationToken &token);
    // Wakes after `delay`.
    int after(std::chrono::milliseconds delay);
    // Wakes on what a reader of a reply waits for: more bytes, the head, or the end.
    void watchReply(QNetworkReply *reply);

    bool await_ready() const noexcept { return m_state->fired >= 0; }
    void await_suspend(std::coroutine_handle<> handle) noexcept { m_state->handle = handle; }
    int await_resume() const noexcept { return m_state->fired; }

    // The index of the source that fired, or -1 while none has.
    int firedSource() const { return m_state->fired; }

private:
    // On the heap so that the awaiter can be moved (the compiler may move it into the coroutine frame)
    // while the connections keep pointing at one place.
    struct State {
        void wake(int index);
        QObject context; // owns every connection
        std::unique_ptr<QTimer> timer;
        std::coroutine_handle<> handle;
        int sources = 0;
        int fired = -1;
    };
    std::unique_ptr<State> m_state;
};

// `co_await untilFinished(reply, token)`: resumes once the reply has finished (or was destroyed); throws
// `OperationCancelled` when the token is cancelled first (the token also aborts the reply it owns).
class UntilFinished {
public:
    UntilFinished(QNetworkReply *reply, CancellationToken token);

    bool await_ready() const noexcept { return m_wake.await_ready(); }
    void await_suspend(std::coroutine_handle<> handle) noexcept { m_wake.await_suspend(handle); }
    void await_resume() const;

private:
    CancellationToken m_token;
    WakeUp m_wake;
};

inline UntilFinished untilFinished(QNetworkReply *reply, CancellationToken token = {})
{
    return UntilFinished(reply, std::move(token));
}

} // namespace ZuzodozizOrir
