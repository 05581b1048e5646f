#pragma once

#include <QImage>
#include <QPainterPath>
#include <QRect>

#include <utility>

class QPainter;

namespace GlassIntroKit {

// Clear glass drawn in a shape over a picture: a soft shadow, the picture under the shape blurred and a
// little magnified, an optional white tint, and light along the inner edge; then the piece's own blur and
// opacity. Works in device pixels of the image being painted on.
struct GlassPainter {
    struct Look {
        double tint = 0;
        double blur = 0; // logical points
        double opacity = 1;
    };

    // A coverage held only where it may be non-zero: `image` placed at `origin` on a canvas of `canvas`
    // pixels, clear everywhere else. A glass piece is small beside the canvas, so this spares filling,
    // scanning and blurring a whole canvas per piece.
    struct Patch {
        QImage image;
        QPoint origin;
        QSize canvas;

        QRect rect() const { return QRect(origin, image.size()); }
        // The patch's pixels over a rectangle of the canvas (clear outside the patch).
        QImage copy(const QRect &area) const;
        // The smallest canvas rectangle holding every covered pixel (null when none is).
        QRect coveredRect() const;
    };

    // Coverage of a path at the pixel ratio: alpha 255 inside, in an image of the given pixel size.
    static QImage coverage(const QPainterPath &path, const QSize &pixels, qreal ratio, double alpha = 1);
    // The same coverage within the path's bounds grown by `margin` pixels (room for a later blur).
    static Patch coveragePatch(const QPainterPath &path, const QSize &pixels, qreal ratio, double alpha = 1,
                               int margin = 0);
    // Shapes within 44 points of one another flow together: the union of the coverages, joined by a smooth
    // minimum of the distances to each shape (a bridge forms where two shapes are closer than the spacing).
    // A shape alone keeps its own outline, hollows included.
    static QImage merged(const QList<QImage> &coverages, qreal ratio, double spacing = 44);
    static Patch merged(const QList<Patch> &coverages, qreal ratio, double spacing = 44);
    // The smallest pixel rectangle holding every covered pixel (null when none is).
    static QRect coveredRect(const QImage &coverage);

    // Paints glass of the coverage onto the painter, whose device is `backdrop`'s picture at the same pixel
    // size (its contents are what the glass refracts). `within`, when given, is a logical rectangle known to
    // hold every covered pixel, which spares a search of the whole coverage.
    static void paint(QPainter &painter, const QImage &backdrop, const QImage &coverage, qreal ratio,
                      const Look &look, const QRectF &within = QRectF());
    static void paint(QPainter &painter, const QImage &backdrop, const Patch &coverage, qreal ratio,
                      const Look &look, const QRectF &within = QRectF());
};

} // namespace GlassIntroKit
