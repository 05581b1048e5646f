#pragma once

#include <QPainterPath>
#include <QPointF>
#include <QRectF>

namespace GlassIntroKit {

// Path helpers of the welcome's glass that Qt does not offer. Every size is clamped at 0, so degenerate
// inputs give empty or point-sized shapes rather than inverted ones.
struct PathShapes {
    // A circle of the diameter around the centre.
    static QPainterPath circle(const QPointF &centre, double diameter);
    // A rectangle with circular corners of the radius (at most half the shorter side).
    static QPainterPath roundedRect(const QRectF &rect, double radius);
    // A rectangle with continuous corners: the curve leaves each edge gradually, over about 1.5 × the
    // radius, instead of meeting it in a circular arc.
    static QPainterPath continuousRect(const QRectF &rect, double radius);
    // A capsule (semicircular ends) centred on the point.
    static QPainterPath capsule(const QPointF &centre, double width, double height);
    // The first part of the path up to the fraction of its length (curves measured as Qt flattens them).
    static QPainterPath trimmed(const QPainterPath &path, double fraction);
    // The same filled region with every outer boundary turning one way and every hole the other, so that
    // paths gathered into one winding-fill path cover exactly their union. With `simplify` the path is
    // first cut into boundaries without crossings (for small paths with holes); without it each closed
    // subpath is only turned to the outer direction (for strokes and simple shapes).
    static QPainterPath windingOriented(const QPainterPath &path, bool simplify);
    // The path's bounding box when it has one: empty paths and any coordinate that is not finite have none.
    static bool hasUsableBounds(const QPainterPath &path);
};

} // namespace GlassIntroKit
