/*
 * Simulates time by keeping scheduled calls in a list and running the due ones when the clock is
 * advanced. The clock steps to each call's time before running it, then to the target, where a
 * single frame may follow.
 */
#include "GlassIntroKit/Motion/VirtualIntroClock.h"

#include <algorithm>

namespace GlassIntroKit {

VirtualIntroClock::VirtualIntroClock(QObject *parent)
    : IntroClock(parent)
{
}

void VirtualIntroClock::callAt(double at, QObject *context, std::function<void()> function, bool frameDriven)
{
    m_pending.append(Pending{at, m_order++, context, context != nullptr, std::move(function), frameDriven});
}

void VirtualIntroClock::advance(double seconds)
{
    advanceTo(m_now + std::max(0.0, seconds));
}

void VirtualIntroClock::advanceTo(double time)
{
    const double target = std::max(time, m_now);
    for (;;) {
        // A call made while running may schedule more calls inside the window: look again each time.
        auto next = m_pending.end();
        for (auto it = m_pending.begin(); it != m_pending.end(); ++it) {
            if (it->at > target || (it->frameDriven && m_stalled))
                continue;
            if (next == m_pending.end() || it->at < next->at ||
                (it->at == next->at && it->order < next->order))
                next = it;
        }
        if (next == m_pending.end())
            break;
        // Taken out of the list before it runs, because the function may schedule calls and so
        // change the list.
        Pending due = std::move(*next);
        m_pending.erase(next);
        // A call held back by a stall can be overdue; the clock must not turn back for it.
        m_now = std::max(m_now, due.at);
        if (due.hadContext && !due.context)
            continue;
        due.function();
    }
    m_now = target;
    if (!m_stalled && wantsFrames())
        Q_EMIT frame(m_now);
}

} // namespace GlassIntroKit

#include "moc_VirtualIntroClock.cpp"
