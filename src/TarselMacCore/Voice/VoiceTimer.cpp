/*
 * Implements the voice timer on a single-shot QTimer, so it needs a running event loop. start()
 * stores the action that the timeout later takes out and runs.
 */
#include "TarselMacCore/Voice/VoiceTimer.h"

#include <QTimer>

#include <cmath>

namespace TarselMacCore {

namespace {

class EventLoopVoiceTimer : public VoiceTimer {
public:
    EventLoopVoiceTimer()
    {
        m_timer.setSingleShot(true);
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            // The action may start or destroy this timer: run a copy.
            const std::function<void()> action = std::move(m_action);
            // Cleared before the action runs, so that an action calling start() does not have its
            // new action wiped afterwards.
            m_action = nullptr;
            if (action)
                action();
        });
    }
    void start(double seconds, std::function<void()> action) override
    {
        m_action = std::move(action);
        // Rounded up so the wait is not cut short: 0.0012 s becomes 2 ms. A negative wait becomes
        // 0.
        m_timer.start(std::max(0, int(std::ceil(seconds * 1000))));
    }
    void cancel() override
    {
        m_timer.stop();
        m_action = nullptr;
    }
    bool isActive() const override { return m_timer.isActive(); }

private:
    QTimer m_timer;
    std::function<void()> m_action;
};

} // namespace

std::unique_ptr<VoiceTimer> makeVoiceTimer()
{
    return std::make_unique<EventLoopVoiceTimer>();
}

} // namespace TarselMacCore
