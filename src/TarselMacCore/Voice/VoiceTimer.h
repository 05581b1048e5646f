#pragma once

#include <functional>
#include <memory>

namespace TarselMacCore {

// A one-shot timer of the voice controllers: started again, it forgets its earlier wait; cancelled or
// destroyed, it never fires. Tests hand in timers they fire themselves.
class VoiceTimer {
public:
    virtual ~VoiceTimer() = default;
    virtual void start(double seconds, std::function<void()> action) = 0;
    virtual void cancel() = 0;
    virtual bool isActive() const = 0;
};

using VoiceTimerFactory = std::function<std::unique_ptr<VoiceTimer>()>;

// Timers on the event loop's monotonic clock.
std::unique_ptr<VoiceTimer> makeVoiceTimer();

} // namespace TarselMacCore
