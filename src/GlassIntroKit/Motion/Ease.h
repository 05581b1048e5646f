#pragma once

namespace GlassIntroKit {

// Closed-form easing curves that the welcome's motions evaluate as pure functions of time.
struct Ease {
    // The step response of an underdamped spring: starts at 0 with slope 0, overshoots and settles on 1.
    // Defined for period > 0 and 0 <= damping < 1 (asserted in debug builds); springs with a damping
    // fraction of 1 go through SpringCurve's critically damped branch instead.
    static double spring(double t, double period, double damping);
};

} // namespace GlassIntroKit
