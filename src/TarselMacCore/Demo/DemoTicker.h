#pragma once

#include <functional>
#include <memory>

namespace TarselMacCore {

// A repeating timer on the main thread, behind an interface so tests can fire its ticks themselves.
class DemoTicker {
public:
    virtual ~DemoTicker() = default;
    // Calls `tick` every `intervalMs` milliseconds until stopped.
    virtual void start(int intervalMs, std::function<void()> tick) = 0;
    // No tick is called after this returns.
    virtual void stop() = 0;
};

using DemoTickerFactory = std::function<std::shared_ptr<DemoTicker>()>;

// Tickers over QTimer.
std::shared_ptr<DemoTicker> makeTimerTicker();

} // namespace TarselMacCore
