#pragma once

namespace GlassIntroKit {

// A unit cubic Bézier timing curve from (0, 0) to (1, 1) through two control points, evaluated as y for a
// given x. x is solved by Newton's method with a bisection fallback, so the answer is within 1e-7 in x.
class UnitBezier {
public:
    UnitBezier(double x1, double y1, double x2, double y2);

    // y at the given x; x is clamped to 0...1 (a NaN x gives 0).
    double valueAt(double x) const;
    // The curve parameter whose x equals the given x.
    double solveCurveX(double x) const;

    double sampleCurveX(double t) const { return ((m_ax * t + m_bx) * t + m_cx) * t; }
    double sampleCurveY(double t) const { return ((m_ay * t + m_by) * t + m_cy) * t; }

private:
    double sampleCurveDerivativeX(double t) const { return (3.0 * m_ax * t + 2.0 * m_bx) * t + m_cx; }

    double m_ax, m_bx, m_cx;
    double m_ay, m_by, m_cy;
};

} // namespace GlassIntroKit
