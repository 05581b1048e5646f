#pragma once

#include "GlassIntroKit/Motion/UnitBezier.h"

namespace GlassIntroKit {

// How a value moves from where it is to a new target: a unit cubic timing curve over a duration, or a
// spring given by its response (the period of the undamped oscillation) and damping fraction; either may
// wait a delay first. "none" jumps at once. progress() runs 0...1 (a spring may overshoot); a transition
// is logically complete at the curve's end, or once a spring stays within 0.001 of its target.
class IntroAnimation {
public:
    enum class Kind { none, timingCurve, spring };

    static IntroAnimation none() { return IntroAnimation(); }
    static IntroAnimation timingCurve(double x1, double y1, double x2, double y2, double duration);
    static IntroAnimation linear(double duration) { return timingCurve(0.0, 0.0, 1.0, 1.0, duration); }
    static IntroAnimation easeIn(double duration) { return timingCurve(0.42, 0.0, 1.0, 1.0, duration); }
    static IntroAnimation easeOut(double duration) { return timingCurve(0.0, 0.0, 0.58, 1.0, duration); }
    static IntroAnimation easeInOut(double duration) { return timingCurve(0.42, 0.0, 0.58, 1.0, duration); }
    static IntroAnimation spring(double response, double dampingFraction);

    IntroAnimation delayed(double seconds) const;

    Kind kind() const { return m_kind; }
    double delay() const { return m_delay; }
    double duration() const { return m_duration; }
    double response() const { return m_response; }
    double dampingFraction() const { return m_damping; }

    // Progress after the given time since the animation started (its delay included).
    double progress(double elapsed) const;
    // Time since the start, delay included, at which the animation is logically complete.
    double completionTime() const;

    // The step response of a spring of the given response and damping fraction: underdamped below 1,
    // critically damped at 1, overdamped above.
    static double springStep(double t, double response, double dampingFraction);
    // The first time after which the step response stays within 0.001 of 1.
    static double springSettleTime(double response, double dampingFraction);

private:
    IntroAnimation() = default;

    Kind m_kind = Kind::none;
    double m_delay = 0.0;
    double m_duration = 0.0;
    double m_response = 0.0;
    double m_damping = 0.0;
    double m_settle = 0.0;
    UnitBezier m_curve{0.0, 0.0, 1.0, 1.0};
};

} // namespace GlassIntroKit
