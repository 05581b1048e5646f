/*
 * Runs the kit on real time: Qt single-shot timers make the scheduled calls, and a 16 ms repeating
 * timer emits frames while there is demand.
 */
#include "GlassIntroKit/Motion/RealIntroClock.h"

#include <algorithm>
#include <cmath>

namespace GlassIntroKit {

RealIntroClock::RealIntroClock(QObject *parent)
    : IntroClock(parent)
{
    m_elapsed.start();
    m_frameTimer.setInterval(16);
    m_frameTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_frameTimer, &QTimer::timeout, this, [this] { Q_EMIT frame(now()); });
}

double RealIntroClock::now() const
{
    return double(m_elapsed.nsecsElapsed()) / 1e9;
}

void RealIntroClock::callAt(double at, QObject *context, std::function<void()> function, bool)
{
    // Rounds up so that the requested delay is not cut short: 10.1 ms becomes 11. A time already
    // past gives 0.
    const int milliseconds = int(std::ceil(std::max(0.0, at - now()) * 1000.0));
    QTimer::singleShot(milliseconds, Qt::PreciseTimer, context ? context : this, std::move(function));
}

void RealIntroClock::frameDemandChanged()
{
    // Starting an active timer would restart its interval and delay the next frame.
    if (wantsFrames() && !m_frameTimer.isActive())
        m_frameTimer.start();
    else if (!wantsFrames())
        m_frameTimer.stop();
}

} // namespace GlassIntroKit

#include "moc_RealIntroClock.cpp"
