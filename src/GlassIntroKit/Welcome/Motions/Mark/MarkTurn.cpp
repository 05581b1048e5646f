/*
 * Turns the finished word into the mark by overlapping steps: the stroke is erased from its start
 * while everything travels to the seed's centre, and the mark grows from the stroke's last point.
 */
#include "GlassIntroKit/Welcome/Motions/Mark/MarkTurn.h"

#include "GlassIntroKit/Motion/Ease.h"
#include "GlassIntroKit/Motion/Shaping.h"
#include "GlassIntroKit/Motion/UnitBezier.h"
#include "GlassIntroKit/Welcome/Model/HelloLettering.h"

namespace GlassIntroKit {

namespace {

const UnitBezier &eraseCurve()
{
    static const UnitBezier curve(0.4, 0, 0.35, 1);
    return curve;
}

const UnitBezier &travelCurve()
{
    static const UnitBezier curve(0.5, 0, 0.3, 1);
    return curve;
}

} // namespace

MarkTurn::MarkTurn(const IntroCanvas &canvas)
    : layout(HelloLayout::resting(canvas))
    , destination(canvas.seed().center)
{
}

double MarkTurn::growth(double t)
{
    const double u = t - 1.1;
    if (!(u > 0))
        return 0;
    const double p = Ease::spring(u, 0.75, 0.7);
    // Blends the spring into a constant 1 between 1.415 and 2, so growth is exactly 1 when the
    // page settles, wherever the spring is by then.
    return p + smootherstep(clamp01((t - 1.415) / 0.585)) * (1 - p);
}

GlassFrame MarkTurn::glassFrame(double t) const
{
    GlassFrame g;
    g.from = eraseCurve().valueAt(clamp01(t));
    g.through = 1;
    const QPointF end = layout.place(HelloLettering::samples().last(), 1);
    const double v = travelCurve().valueAt(clamp01((t - 0.1) / 1.05));
    const QPointF travel = (destination - end) * v;
    g.travel = QSizeF(travel.x(), travel.y());
    // The mark's centre is set before erasing ends at 1 and before growth starts at 1.1, so a
    // point of glass is there when the stroke runs out. It follows the travel, which ends at 1.15.
    if (t >= 0.95) {
        g.markCenter = end + travel;
        g.markGrowth = growth(t);
        g.apertureOpening = smoothstep(clamp01((t - 1.3) / 0.45));
    }
    return g;
}

} // namespace GlassIntroKit
