/*
 * Implements waiting and the bookkeeping of frame demand on top of the now() and callAt() that a
 * concrete clock supplies. Holders form a set, so repeated requests by one object count once.
 */
#include "GlassIntroKit/Motion/IntroClock.h"

#include <QTimer>

#include <algorithm>

namespace GlassIntroKit {

IntroClock::IntroClock(QObject *parent)
    : QObject(parent)
{
}

QCoro::Task<> IntroClock::sleep(double seconds)
{
    const IntroClockWait wait{this, now() + std::max(0.0, seconds)};
    co_await wait;
}

void IntroClock::requestFrames(QObject *holder, bool wanted)
{
    const bool before = wantsFrames();
    if (wanted && !m_frameHolders.contains(holder)) {
        m_frameHolders.insert(holder);
        // A holder destroyed without withdrawing its request must not keep frames running. This
        // notifies even if other holders remain, so frameDemandChanged() has to tolerate unchanged
        // demand.
        connect(holder, &QObject::destroyed, this, [this, holder] {
            m_frameHolders.remove(holder);
            frameDemandChanged();
        });
    } else if (!wanted && m_frameHolders.remove(holder)) {
        disconnect(holder, &QObject::destroyed, this, nullptr);
    }
    if (before != wantsFrames())
        frameDemandChanged();
}

void IntroYield::await_suspend(std::coroutine_handle<> handle) const
{
    QTimer::singleShot(0, [handle] { handle.resume(); });
}

} // namespace GlassIntroKit

#include "moc_IntroClock.cpp"
