/*
 * Implements the demo's repeating tick with a QTimer, which needs a running event loop in its
 * thread.
 */
#include "TarselMacCore/Demo/DemoTicker.h"

#include <QTimer>

namespace TarselMacCore {

namespace {

class TimerTicker final : public DemoTicker {
public:
    void start(int intervalMs, std::function<void()> tick) override
    {
        // Drops the previous callback; otherwise a second start would call both on every timeout.
        m_timer.disconnect();
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, std::move(tick));
        m_timer.start(intervalMs);
    }
    void stop() override { m_timer.stop(); }

private:
    QTimer m_timer;
};

} // namespace

std::shared_ptr<DemoTicker> makeTimerTicker()
{
    return std::make_shared<TimerTicker>();
}

} // namespace TarselMacCore
