#pragma once

#include <QPainterPath>
#include <QRectF>

namespace GlassIntroKit {

// One ring's traced arc: a polyline on the ellipse inscribed in the rectangle, about one segment per two
// degrees, from the rightmost point clockwise on screen.
struct OpeningRingArc {
    static QPainterPath path(const QRectF &rect, double progress);
};

// The dot at the moving end of a ring's arc.
struct OpeningRingTip {
    static QPainterPath path(const QRectF &rect, double progress, double diameter);
};

} // namespace GlassIntroKit
