/*
 * Provides the clamping, easing and interpolation formulas for motion code.
 */
#pragma once

#include <QPointF>

namespace GlassIntroKit {

// The shared notation of the welcome's motions.
inline double clamp01(double x)
{
    return x < 0.0 ? 0.0 : (x > 1.0 ? 1.0 : x);
}
inline double smoothstep(double x)
{
    // Expects x in 0...1, as nothing is clamped: 0.25 gives 0.15625, but 2 gives -4.
    return x * x * (3 - 2 * x);
}
inline double smootherstep(double x)
{
    return x * x * x * (x * (6 * x - 15) + 10);
}
inline double lerp(double a, double b, double t)
{
    return a + t * (b - a);
}
inline QPointF lerp(const QPointF &a, const QPointF &b, double t)
{
    return QPointF(lerp(a.x(), b.x(), t), lerp(a.y(), b.y(), t));
}

} // namespace GlassIntroKit
