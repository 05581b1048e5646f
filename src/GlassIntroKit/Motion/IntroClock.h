#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QSet>

#include <coroutine>
#include <functional>

namespace GlassIntroKit {

// The one source of time of the kit: every wait, every animation and every frame asks it. The real clock
// follows the steady clock and ticks frames only while something animates; the virtual clock moves only
// when told, so timed behaviour can be checked exactly.
class IntroClock : public QObject {
    Q_OBJECT
public:
    explicit IntroClock(QObject *parent = nullptr);

    // Seconds since the clock's own origin.
    virtual double now() const = 0;

    // Calls the function at the given clock time, unless the context object is gone by then. Frame-driven
    // calls (animation completions) are made by the display: they stop while it delivers no frames.
    virtual void callAt(double at, QObject *context, std::function<void()> function,
                        bool frameDriven = false) = 0;

    // Completes the given number of seconds from now (at once for zero or less, on the next turn).
    QCoro::Task<> sleep(double seconds);

    // While at least one holder wants them, frame() is emitted once per display frame.
    void requestFrames(QObject *holder, bool wanted);
    bool wantsFrames() const { return !m_frameHolders.isEmpty(); }

Q_SIGNALS:
    void frame(double now);

protected:
    virtual void frameDemandChanged() {}

private:
    QSet<QObject *> m_frameHolders;
};

// Suspends the awaiting coroutine until the clock reaches a time.
struct IntroClockWait {
    IntroClock *clock;
    double at;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) const
    {
        clock->callAt(at, clock, [handle] { handle.resume(); });
    }
    void await_resume() const noexcept {}
};

// Lets the event loop turn once before the awaiting coroutine continues.
struct IntroYield {
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) const;
    void await_resume() const noexcept {}
};

} // namespace GlassIntroKit
