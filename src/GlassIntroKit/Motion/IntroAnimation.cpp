/*
 * Builds animations and answers how far along one is at a given time. A spring's settle time is
 * searched for numerically once, when the spring is made, because progress() and completionTime()
 * both read the stored result. progress() takes off the delay, then evaluates the timing curve or
 * the spring's step response.
 */
#include "GlassIntroKit/Motion/IntroAnimation.h"

#include "GlassIntroKit/Motion/Ease.h"
#include "GlassIntroKit/Motion/TwoPi.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace GlassIntroKit {

IntroAnimation IntroAnimation::timingCurve(double x1, double y1, double x2, double y2, double duration)
{
    IntroAnimation animation;
    animation.m_kind = Kind::timingCurve;
    animation.m_duration = std::max(0.0, duration);
    animation.m_curve = UnitBezier(x1, y1, x2, y2);
    return animation;
}

IntroAnimation IntroAnimation::spring(double response, double dampingFraction)
{
    IntroAnimation animation;
    animation.m_kind = Kind::spring;
    animation.m_response = response;
    animation.m_damping = dampingFraction;
    animation.m_settle = springSettleTime(response, dampingFraction);
    return animation;
}

IntroAnimation IntroAnimation::delayed(double seconds) const
{
    IntroAnimation copy = *this;
    // Replaces an earlier delay instead of adding to it: delaying by 1 and then by 2 waits 2
    // seconds.
    copy.m_delay = std::max(0.0, seconds);
    return copy;
}

double IntroAnimation::springStep(double t, double response, double dampingFraction)
{
    if (!(t > 0.0))
        return 0.0;
    if (std::isinf(t))
        return 1.0;
    const double zeta = dampingFraction;
    if (zeta < 1.0)
        return Ease::spring(t, response, zeta);
    const double omega = twoPi / response;
    // The general form below divides by r2 - r1, which is zero at a damping of exactly 1, so this
    // case needs its own formula.
    if (zeta == 1.0)
        return 1.0 - std::exp(-omega * t) * (1.0 + omega * t);
    const double root = std::sqrt(zeta * zeta - 1.0);
    const double r1 = -omega * (zeta - root);
    const double r2 = -omega * (zeta + root);
    return 1.0 - (r2 * std::exp(r1 * t) - r1 * std::exp(r2 * t)) / (r2 - r1);
}

double IntroAnimation::springSettleTime(double response, double dampingFraction)
{
    constexpr double tolerance = 0.001;
    constexpr double step = 1.0 / 2000.0;
    // With a settle time of 0, progress() reports 1 once the delay is over and never divides by
    // the response.
    if (!(response > 0.0))
        return 0.0;
    const double zeta = std::max(0.0, dampingFraction);
    const double omega = twoPi / response;
    // Beyond this time the envelope of the oscillation (or the slowest exponential) is under the tolerance.
    double horizon;
    if (zeta <= 0.0)
        return std::numeric_limits<double>::infinity();
    // Solves exp(-zeta * omega * t) / sqrt(1 - zeta * zeta) = tolerance for t; response 0.5 with
    // damping 0.7 gives about 0.82 seconds.
    if (zeta < 1.0)
        horizon = std::log(1.0 / (tolerance * std::sqrt(1.0 - zeta * zeta))) / (zeta * omega);
    else
        horizon = 60.0 / omega + 60.0 * zeta / omega;
    // An oscillation can enter the tolerance band and swing out again, so the scan runs to the
    // horizon and keeps the last sample outside.
    double lastOutside = 0.0;
    for (double t = 0.0; t <= horizon; t += step) {
        if (std::fabs(1.0 - springStep(t, response, zeta)) >= tolerance)
            lastOutside = t;
    }
    // Refine the crossing between the last sample outside and the next one.
    double low = lastOutside;
    double high = lastOutside + step;
    for (int i = 0; i < 40; ++i) {
        const double mid = (low + high) * 0.5;
        if (std::fabs(1.0 - springStep(mid, response, zeta)) >= tolerance)
            low = mid;
        else
            high = mid;
    }
    return high;
}

double IntroAnimation::progress(double elapsed) const
{
    const double t = elapsed - m_delay;
    switch (m_kind) {
    case Kind::none:
        return 1.0;
    case Kind::timingCurve:
        if (!(t > 0.0))
            return 0.0;
        if (m_duration <= 0.0 || t >= m_duration)
            return 1.0;
        return m_curve.valueAt(t / m_duration);
    case Kind::spring:
        // Ending on exactly 1 lets AnimatedValue::value() return its target without the spring's
        // last error of under 0.001.
        if (t >= m_settle)
            return 1.0;
        return springStep(t, m_response, m_damping);
    }
    return 1.0;
}

double IntroAnimation::completionTime() const
{
    switch (m_kind) {
    case Kind::none:
        return 0.0;
    case Kind::timingCurve:
        return m_delay + m_duration;
    case Kind::spring:
        return m_delay + m_settle;
    }
    return 0.0;
}

} // namespace GlassIntroKit
