#pragma once

#include "ZuzodozizOrir/Async/CancellationToken.h"
#include "ZuzodozizOrir/Async/WakeUp.h"

#include <QCoro/QCoroTask>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>

namespace ZuzodozizOrir {

namespace detail {

template <typename T> struct TimeoutState {
    std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value{};
    std::exception_ptr error;
    bool finished = false;
};

// Awaits the task to its end and stores the outcome. A free function without captures: its frame owns
// what it touches, and it may outlive a waiter that gave up.
template <typename T>
QCoro::Task<> driveToState(QCoro::Task<T> task, std::shared_ptr<TimeoutState<T>> state,
                           CancellationToken done)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            state->value = true;
        } else {
            state->value.emplace(co_await std::move(task));
        }
    } catch (...) {
        state->error = std::current_exception();
    }
    state->finished = true;
    done.cancel(); // used here only as a one-shot "finished" signal
}

} // namespace detail

// A time limit around any task: `co_await withTimeout(fetch(token.child()), 20s, token)`.
//
// Gives the task's value (or rethrows its error) when it finishes in time. When `limit` passes first it
// cancels `token` (the token the task was started with, which aborts its reply) and throws
// `OperationTimedOut`; when `token` is cancelled first it throws `OperationCancelled` at once. A task that
// was given up keeps running detached until it notices its cancelled token; its result is dropped. Pass a
// child token when a time-out must not cancel the whole owner.
template <typename T> class Timeout {
public:
    Timeout(QCoro::Task<T> task, std::chrono::milliseconds limit, CancellationToken token)
        : m_state(std::make_shared<detail::TimeoutState<T>>())
        , m_token(std::move(token))
    {
        CancellationToken done;
        m_wake.onCancel(done);
        m_wake.onCancel(m_token);
        m_timerSource = m_wake.after(limit);
        // Started after the wake-up is armed: a task that finishes synchronously still wakes it.
        [[maybe_unused]] auto driver = detail::driveToState<T>(std::move(task), m_state, done);
    }

    bool await_ready() const noexcept { return m_state->finished || m_wake.await_ready(); }
    void await_suspend(std::coroutine_handle<> handle) noexcept { m_wake.await_suspend(handle); }
    T await_resume()
    {
        if (m_state->finished) {
            if (m_state->error)
                std::rethrow_exception(m_state->error);
            if constexpr (!std::is_void_v<T>)
                return std::move(*m_state->value);
            else
                return;
        }
        if (m_token.isCancelled() && m_wake.firedSource() != m_timerSource)
            throw OperationCancelled();
        m_token.cancel();
        throw OperationTimedOut();
    }

private:
    std::shared_ptr<detail::TimeoutState<T>> m_state;
    CancellationToken m_token;
    WakeUp m_wake;
    int m_timerSource = -1;
};

template <typename T>
Timeout<T> withTimeout(QCoro::Task<T> task, std::chrono::milliseconds limit, CancellationToken token = {})
{
    return Timeout<T>(std::move(task), limit, std::move(token));
}

} // namespace ZuzodozizOrir
