/*
 * Builds a sleep from one WakeUp with two sources, cancellation and timer; cancellation decides on
 * resumption.
 */
#include "ZuzodozizOrir/Async/Sleep.h"

namespace ZuzodozizOrir {

Sleep::Sleep(std::chrono::milliseconds delay, CancellationToken token)
    : m_token(std::move(token))
{
    m_wake.onCancel(m_token);
    m_wake.after(delay);
}

void Sleep::await_resume() const
{
    m_token.throwIfCancelled();
}

} // namespace ZuzodozizOrir
