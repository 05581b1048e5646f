#pragma once

#include "ZuzodozizOrir/Async/CancellationToken.h"
#include "ZuzodozizOrir/Async/WakeUp.h"

#include <chrono>

namespace ZuzodozizOrir {

// A cancellable sleep: `co_await sleep(2s, token);` resumes after the delay, or throws
// `OperationCancelled` as soon as the token is cancelled (at once when it already is). A plain awaitable,
// safe inside a generator that may be destroyed while it waits.
class Sleep {
public:
    Sleep(std::chrono::milliseconds delay, CancellationToken token);

    bool await_ready() const noexcept { return m_wake.await_ready(); }
    void await_suspend(std::coroutine_handle<> handle) noexcept { m_wake.await_suspend(handle); }
    void await_resume() const;

private:
    CancellationToken m_token;
    WakeUp m_wake;
};

inline Sleep sleep(std::chrono::milliseconds delay, CancellationToken token = {})
{
    return Sleep(delay, std::move(token));
}

} // namespace ZuzodozizOrir
