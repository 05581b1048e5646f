/*
 * Builds and reshapes painter paths for the glass and the mark: basic shapes, a path cut to part
 * of its length, and a path turned so that it can be gathered with others under winding fill. The
 * shape builders accept negative sizes and treat them as 0. Cutting and hole handling work on
 * flattened polygons, so their results consist of straight segments where the source had curves.
 */
#include "GlassIntroKit/Welcome/Rendering/PathShapes.h"

#include <algorithm>
#include <cmath>

namespace GlassIntroKit {

namespace {

// Negative sizes become 0 with the corner left in place, whereas QRectF::normalized would swap the
// edges. This also keeps the upper limit of the clamps below from falling under 0, which
// std::clamp requires.
QRectF normalised(const QRectF &rect)
{
    return QRectF(rect.x(), rect.y(), std::max(rect.width(), 0.0), std::max(rect.height(), 0.0));
}

} // namespace

QPainterPath PathShapes::circle(const QPointF &centre, double diameter)
{
    const double d = diameter > 0 ? diameter : 0.0;
    QPainterPath path;
    path.addEllipse(QRectF(centre.x() - d / 2, centre.y() - d / 2, d, d));
    return path;
}

QPainterPath PathShapes::roundedRect(const QRectF &rect, double radius)
{
    const QRectF r = normalised(rect);
    const double k = std::clamp(radius, 0.0, std::min(r.width(), r.height()) / 2);
    QPainterPath path;
    path.addRoundedRect(r, k, k);
    return path;
}

QPainterPath PathShapes::continuousRect(const QRectF &rect, double radius)
{
    const QRectF r = normalised(rect);
    const double half = std::min(r.width(), r.height()) / 2;
    const double k = std::clamp(radius, 0.0, half);
    if (k <= 0) {
        QPainterPath path;
        path.addRect(r);
        return path;
    }
    // Each corner begins `reach` from the corner along both edges and is drawn by one cubic whose handles
    // keep the curvature low where it meets the straight edge.
    const double reach = std::min(1.528 * k, half);
    // In a 100 by 60 rectangle a radius of 10 gives a reach of 15.28 and a handle of about 5.5. A
    // radius of 25 would reach 38.2 but is held at 30, so the two corners on a short side meet
    // without overlapping.
    const double handle = reach * 0.36;
    const double x0 = r.left(), x1 = r.right(), y0 = r.top(), y1 = r.bottom();
    QPainterPath path;
    path.moveTo(x0 + reach, y0);
    path.lineTo(x1 - reach, y0);
    path.cubicTo(x1 - handle, y0, x1, y0 + handle, x1, y0 + reach);
    path.lineTo(x1, y1 - reach);
    path.cubicTo(x1, y1 - handle, x1 - handle, y1, x1 - reach, y1);
    path.lineTo(x0 + reach, y1);
    path.cubicTo(x0 + handle, y1, x0, y1 - handle, x0, y1 - reach);
    path.lineTo(x0, y0 + reach);
    path.cubicTo(x0, y0 + handle, x0 + handle, y0, x0 + reach, y0);
    path.closeSubpath();
    return path;
}

QPainterPath PathShapes::capsule(const QPointF &centre, double width, double height)
{
    const double w = std::max(width, 0.0);
    const double h = std::max(height, 0.0);
    return roundedRect(QRectF(centre.x() - w / 2, centre.y() - h / 2, w, h), std::min(w, h) / 2);
}

// Keeps the first part of the path by length, counted through its subpaths in order without the
// gaps between them. With lines of 30 and 70 and a fraction of 0.5, the first is kept whole and
// the second is cut 20 along.
QPainterPath PathShapes::trimmed(const QPainterPath &path, double fraction)
{
    // The negated test also sends NaN to the empty path.
    if (!(fraction > 0))
        return QPainterPath();
    if (fraction >= 1)
        return path;
    const QList<QPolygonF> polygons = path.toSubpathPolygons();
    double total = 0;
    for (const QPolygonF &polygon : polygons)
        for (qsizetype i = 1; i < polygon.size(); ++i)
            total += QLineF(polygon[i - 1], polygon[i]).length();
    double left = total * fraction;
    QPainterPath out;
    for (const QPolygonF &polygon : polygons) {
        if (polygon.isEmpty())
            continue;
        out.moveTo(polygon.first());
        for (qsizetype i = 1; i < polygon.size(); ++i) {
            const QLineF segment(polygon[i - 1], polygon[i]);
            const double length = segment.length();
            if (length >= left) {
                // A segment without length cannot be divided by, so its end point is used.
                out.lineTo(length > 0 ? segment.pointAt(left / length) : segment.p2());
                return out;
            }
            out.lineTo(polygon[i]);
            left -= length;
        }
    }
    return out;
}

namespace {

// Positive for a contour that runs clockwise on screen, where y points down, and negative for the
// other way round.
double signedArea(const QPolygonF &polygon)
{
    double area = 0;
    for (qsizetype i = 0, n = polygon.size(); i < n; ++i) {
        const QPointF &a = polygon[i];
        const QPointF &b = polygon[(i + 1) % n];
        area += a.x() * b.y() - b.x() * a.y();
    }
    return area / 2;
}

} // namespace

// Outer contours come out with positive area, so paths from separate calls add up when they
// overlap. Without simplify, the curves and the subpaths' directions relative to each other are
// kept; with it, holes are found and turned against their surroundings.
QPainterPath PathShapes::windingOriented(const QPainterPath &path, bool simplify)
{
    QPainterPath out;
    out.setFillRule(Qt::WindingFill);
    if (path.isEmpty())
        return out;
    if (!simplify) {
        // One stroke or shape: its subpaths already agree with each other, only the direction is set.
        double area = 0;
        for (const QPolygonF &polygon : path.toSubpathPolygons())
            area += signedArea(polygon);
        out.addPath(area < 0 ? path.toReversed() : path);
        return out;
    }
    // Simplifying applies the path's own fill rule and removes crossings, so testing one point of
    // a contour tells where the whole contour lies.
    const QList<QPolygonF> polygons = path.simplified().toSubpathPolygons();
    for (qsizetype i = 0; i < polygons.size(); ++i) {
        if (polygons[i].size() < 3)
            continue;
        int depth = 0;
        for (qsizetype j = 0; j < polygons.size(); ++j) {
            if (j != i && polygons[j].containsPoint(polygons[i].first(), Qt::OddEvenFill))
                ++depth;
        }
        // An even depth is a filled edge and an odd one a hole. In a ring the outside has depth 0
        // and the inside 1, so the windings within the hole are 1 and -1 and cancel to 0.
        const bool outer = depth % 2 == 0;
        const double area = signedArea(polygons[i]);
        QPolygonF polygon = polygons[i];
        if ((area > 0) != outer)
            std::reverse(polygon.begin(), polygon.end());
        out.addPolygon(polygon);
        // addPolygon leaves its subpath open, so it is closed here.
        out.closeSubpath();
    }
    return out;
}

// Callers scale about the centre of the bounds, where a single infinite or NaN value would spread
// to the mapped points.
bool PathShapes::hasUsableBounds(const QPainterPath &path)
{
    if (path.isEmpty())
        return false;
    const QRectF box = path.boundingRect();
    return std::isfinite(box.x()) && std::isfinite(box.y()) && std::isfinite(box.width()) &&
           std::isfinite(box.height());
}

} // namespace GlassIntroKit
