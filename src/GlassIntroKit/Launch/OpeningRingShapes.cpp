/*
 * Computes the outline of a ring traced up to a given progress and of the dot at its end, with no
 * state kept between calls; both start at the rightmost point and use the same angle, so they stay
 * joined.
 */
#include "GlassIntroKit/Launch/OpeningRingShapes.h"

#include "GlassIntroKit/Motion/TwoPi.h"

#include <algorithm>
#include <cmath>

namespace GlassIntroKit {

QPainterPath OpeningRingArc::path(const QRectF &rect, double progress)
{
    const double sweep = progress > 0.0 ? std::min(progress, 1.0) * twoPi : 0.0;
    QPainterPath path;
    if (!(sweep > 0.0))
        return path;
    // Half progress gives 90 segments; the minimum of two applies to the first few degrees, where
    // the floor would yield zero or one.
    const int count = std::max(2, int(std::floor(sweep / twoPi * 180.0)));
    const double rx = rect.width() / 2;
    const double ry = rect.height() / 2;
    const QPointF c = rect.center();
    path.moveTo(c.x() + rx, c.y());
    for (int i = 1; i <= count; ++i) {
        const double angle = sweep * i / count;
        path.lineTo(c.x() + rx * std::cos(angle), c.y() + ry * std::sin(angle));
    }
    return path;
}

QPainterPath OpeningRingTip::path(const QRectF &rect, double progress, double diameter)
{
    QPainterPath path;
    if (!(progress > 0.0))
        return path;
    const double p = std::min(progress, 1.0);
    const QPointF c = rect.center();
    // This is the arc's own end point, since both clamp progress to 1.
    const QPointF centre(c.x() + rect.width() / 2 * std::cos(twoPi * p),
                         c.y() + rect.height() / 2 * std::sin(twoPi * p));
    path.addEllipse(centre, diameter / 2, diameter / 2);
    return path;
}

} // namespace GlassIntroKit
