/*
 * Implements the one-shot wake-up: sources are numbered as they are added, and the first to call
 * State::wake() stores its number and resumes the waiting coroutine. A source may fire before
 * anything awaits; the number is then just recorded and await_ready() skips the suspension.
 */
#include "ZuzodozizOrir/Async/WakeUp.h"

#include <QNetworkReply>

namespace ZuzodozizOrir {

WakeUp::WakeUp()
    : m_state(std::make_unique<State>())
{
}

WakeUp::~WakeUp() = default;
WakeUp::WakeUp(WakeUp &&) noexcept = default;
WakeUp &WakeUp::operator=(WakeUp &&) noexcept = default;

int WakeUp::onCancel(const CancellationToken &token)
{
    // The number is taken before the check, so a token already cancelled still uses up its place
    // in the order.
    const int index = m_state->sources++;
    if (token.isCancelled()) {
        m_state->wake(index);
        return index;
    }
    State *state = m_state.get();
    QObject::connect(token.notifier(), &detail::CancellationState::cancelled, &state->context,
                     [state, index] { state->wake(index); });
    return index;
}

int WakeUp::after(std::chrono::milliseconds delay)
{
    const int index = m_state->sources++;
    State *state = m_state.get();
    // There is one timer per state: a second call destroys the earlier timer, and only the newer
    // delay can still fire.
    state->timer = std::make_unique<QTimer>();
    state->timer->setSingleShot(true);
    state->timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(state->timer.get(), &QTimer::timeout, &state->context,
                     [state, index] { state->wake(index); });
    state->timer->start(delay);
    return index;
}

void WakeUp::watchReply(QNetworkReply *reply)
{
    // Takes three source numbers, one per signal; added first, they are 0, 1 and 2.
    on(reply, &QNetworkReply::readyRead);
    on(reply, &QNetworkReply::metaDataChanged);
    on(reply, &QNetworkReply::finished);
}

UntilFinished::UntilFinished(QNetworkReply *reply, CancellationToken token)
    : m_token(std::move(token))
{
    // Added first, so it wins over a reply that is already finished.
    m_wake.onCancel(m_token);
    if (!reply || reply->isFinished()) {
        // Already over: a source that fires at once.
        m_wake.on<QObject>(nullptr, &QObject::destroyed);
        return;
    }
    m_wake.on(reply, &QNetworkReply::finished);
}

void UntilFinished::await_resume() const
{
    m_token.throwIfCancelled();
}

void WakeUp::State::wake(int index)
{
    // First source wins: if source 1 fired, a later wake(0) leaves fired at 1.
    if (fired >= 0)
        return;
    fired = index;
    // Later signals find it fired and do nothing; the connections go with the state.
    if (timer)
        timer->stop();
    // The last thing done here: the resumed coroutine may destroy this state.
    if (auto resumed = std::exchange(handle, {}))
        resumed.resume();
}

} // namespace ZuzodozizOrir
