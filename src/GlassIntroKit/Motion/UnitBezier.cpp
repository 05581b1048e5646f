#include "GlassIntroKit/Motion/UnitBezier.h"

#include <cmath>

namespace GlassIntroKit {

UnitBezier::UnitBezier(double x1, double y1, double x2, double y2)
{
    // Polynomial coefficients of B(t) = 3(1-t)²t·p1 + 3(1-t)t²·p2 + t³ with p0 = 0 and p3 = 1.
    m_cx = 3.0 * x1;
    m_bx = 3.0 * (x2 - x1) - m_cx;
    m_ax = 1.0 - m_cx - m_bx;
    m_cy = 3.0 * y1;
    m_by = 3.0 * (y2 - y1) - m_cy;
    m_ay = 1.0 - m_cy - m_by;
}

double UnitBezier::solveCurveX(double x) const
{
    constexpr double epsilon = 1e-7;
    // Newton's method converges in a few steps where the curve is not flat in x.
    double t = x;
    for (int i = 0; i < 8; ++i) {
        const double error = sampleCurveX(t) - x;
        if (std::fabs(error) < epsilon)
            return t;
        const double slope = sampleCurveDerivativeX(t);
        if (std::fabs(slope) < 1e-6)
            break;
        t = t - error / slope;
    }
    // Bisection: x(t) is monotonic on 0...1 for control points with x in 0...1.
    double low = 0.0;
    double high = 1.0;
    t = x;
    for (int i = 0; i < 64 && low < high; ++i) {
        const double sample = sampleCurveX(t);
        if (std::fabs(sample - x) < epsilon)
            return t;
        if (x > sample)
            low = t;
        else
            high = t;
        t = (high - low) * 0.5 + low;
    }
    return t;
}

double UnitBezier::valueAt(double x) const
{
    if (!(x > 0.0))
        return 0.0;
    if (x >= 1.0)
        return 1.0;
    return sampleCurveY(solveCurveX(x));
}

} // namespace GlassIntroKit
