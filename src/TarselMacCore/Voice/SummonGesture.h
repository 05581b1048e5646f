#pragma once

#include <QList>

#include <optional>
#include <variant>

namespace TarselMacCore {

// Turns presses and releases of a voice shortcut into listening effects: hold to talk, a double tap for
// hands-free, Esc to cancel. It keeps no timer: whoever drives it delivers a tick soon after
// pendingDeadline(). Times are seconds on one monotonic clock, the same as the hot keys' event times.
class SummonGesture {
public:
    static constexpr double defaultHoldThreshold = 0.3;
    static constexpr double defaultDoubleTapWindow = 0.35;

    struct Idle {
        bool operator==(const Idle &) const = default;
    };
    struct Holding {
        double since;
        bool operator==(const Holding &) const = default;
    };
    struct AwaitingSecondTap {
        double deadline;
        bool operator==(const AwaitingSecondTap &) const = default;
    };
    struct HandsFree {
        bool keyDown;
        bool operator==(const HandsFree &) const = default;
    };
    // Hands-free was ended by a press whose release is still to come.
    struct AwaitingRelease {
        bool operator==(const AwaitingRelease &) const = default;
    };
    using Phase = std::variant<Idle, Holding, AwaitingSecondTap, HandsFree, AwaitingRelease>;

    struct Press {
        double at;
    };
    struct Release {
        double at;
    };
    struct Tick {
        double at;
    };
    struct Escape {};
    struct RecognizerEnded {};
    using Event = std::variant<Press, Release, Tick, Escape, RecognizerEnded>;

    enum class Effect { cancelEscape, cancelTooShort, startListening, enterHandsFree, finish };
    using Effects = QList<Effect>;

    explicit SummonGesture(double holdThreshold = defaultHoldThreshold,
                           double doubleTapWindow = defaultDoubleTapWindow)
        : m_holdThreshold(holdThreshold)
        , m_doubleTapWindow(doubleTapWindow)
    {
    }

    const Phase &phase() const { return m_phase; }
    bool isActive() const { return !std::holds_alternative<Idle>(m_phase); }
    std::optional<double> pendingDeadline() const;
    Effects handle(const Event &event);

    bool operator==(const SummonGesture &) const = default;

private:
    Phase m_phase = Idle{};
    double m_holdThreshold;
    double m_doubleTapWindow;
};

} // namespace TarselMacCore
