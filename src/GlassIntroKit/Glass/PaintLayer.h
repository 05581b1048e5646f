#pragma once

#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>

#include <functional>

class QPainter;

namespace GlassIntroKit {

// Offscreen layers for what a single painter pass cannot do: group opacity, soft masks, blurs and
// shadows. A layer covers a rectangle in the painter's logical coordinates at the painter's device pixel
// ratio and is composited back as one group.
struct PaintLayer {
    // A transparent premultiplied image covering the logical rectangle at the given pixel ratio.
    static QImage make(const QRectF &rect, qreal devicePixelRatio);
    // A painter on the image, set up so that the rectangle's logical coordinates map onto it.
    static void begin(QPainter &layerPainter, QImage &image, const QRectF &rect);
    // The device pixel ratio of the painter's device (1 where it has none).
    static qreal ratioOf(const QPainter &painter);

    // Paints the drawing as one group: drawn into a layer, then composited with the opacity and the
    // Gaussian blur (standard deviation in logical points).
    static void group(QPainter &painter, const QRectF &rect, double opacity, double blur,
                      const std::function<void(QPainter &)> &draw);
    // Multiplies the group by a soft mask drawn by the second function (its alpha is kept).
    static void masked(QPainter &painter, const QRectF &rect, const std::function<void(QPainter &)> &draw,
                       const std::function<void(QPainter &)> &mask);
    // The shadow of whatever the function draws: its alpha in the colour, blurred, moved by the offset.
    static void shadow(QPainter &painter, const QRectF &rect, const QColor &color, double radius,
                       const QPointF &offset, const std::function<void(QPainter &)> &draw);
};

} // namespace GlassIntroKit
