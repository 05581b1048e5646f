#pragma once

#include "GlassIntroKit/API/IntroEnvironment.h"

#include <QPainterPath>
#include <QRectF>

class QPainter;

namespace GlassIntroKit {

// The soft, slightly lopsided lozenge of the standard mark's light aperture, its long axis from the
// top-right to the bottom-left corner of the rectangle.
struct LightApertureShape {
    static QPainterPath path(const QRectF &rect);
};

// The standard mark's outline: the body disc with the aperture cut out, scaled by the opening about the
// aperture's centre.
struct StandardMark {
    static QPainterPath outline(const QRectF &rect, double opening);
};

// Paints the standard mark: a pearl-white disc with a warm amber aperture in its upper-left quadrant.
struct StandardMarkView {
    // Where the parts go in an available rectangle: the centred square, the pearl and the aperture frame.
    struct Layout {
        QRectF square;
        QRectF pearl;
        QRectF aperture;
    };
    static Layout layout(const QRectF &rect);
    static void paint(QPainter &painter, const QRectF &rect, const IntroEnvironment &environment);
};

} // namespace GlassIntroKit
