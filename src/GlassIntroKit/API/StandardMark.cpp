/*
 * Draws the standard mark from proportions of the largest centred square, so it scales to any
 * rectangle. The outline and the painted view share one aperture path and the same fractions: a
 * disc of 0.76 of the side and an aperture frame of 0.526. Painting takes its rectangles from
 * layout() and works from back to front, first the pearl, then the aperture, each as a shadow, a
 * base gradient and a highlight, with a shade over the aperture last.
 */
#include "GlassIntroKit/API/StandardMark.h"

#include "GlassIntroKit/Glass/PaintLayer.h"
#include "GlassIntroKit/Motion/TwoPi.h"

#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>

namespace GlassIntroKit {

namespace {

QColor rgb(double r, double g, double b, double a = 1.0)
{
    return QColor::fromRgbF(float(r), float(g), float(b), float(a));
}

// Maps fractions of the rectangle to a point: (0, 0) is the top-left corner and (1, 1) the
// bottom-right.
QPointF unitPoint(const QRectF &rect, double x, double y)
{
    return QPointF(rect.x() + x * rect.width(), rect.y() + y * rect.height());
}

QRectF centredSquare(const QPointF &centre, double side)
{
    return QRectF(centre.x() - side / 2, centre.y() - side / 2, side, side);
}

} // namespace

QPainterPath LightApertureShape::path(const QRectF &rect)
{
    const QPointF c = rect.center();
    // An empty square at the centre, grown on each side to 0.78 of the width and 0.655 of the
    // height. A 100 by 100 rectangle gives a box of 78 by 65.5.
    const QRectF box = centredSquare(c, 0).adjusted(-0.39 * rect.width(), -0.3275 * rect.height(),
                                                    0.39 * rect.width(), 0.3275 * rect.height());
    const double angle = pi / 4;
    const double cosine = std::cos(angle);
    const double sine = std::sin(angle);
    // Box coordinates, then the quarter turn and the mirror about the centre.
    auto point = [&](double u, double v) {
        // The turn needs offsets from the centre. In a 100 by 100 rectangle the middle of the
        // box's right edge is the offset (39, 0); the turn makes it about (27.6, 27.6) and the
        // mirror (-27.6, 27.6), towards the bottom-left corner.
        const QPointF p = unitPoint(box, u, v) - c;
        const double x = p.x() * cosine - p.y() * sine;
        const double y = p.x() * sine + p.y() * cosine;
        return QPointF(c.x() - x, c.y() + y);
    };
    QPainterPath path;
    path.moveTo(point(0.02, 0.47));
    path.cubicTo(point(0.03, 0.23), point(0.26, 0.01), point(0.49, 0.02));
    path.cubicTo(point(0.75, 0.01), point(0.98, 0.24), point(0.98, 0.52));
    path.cubicTo(point(0.99, 0.77), point(0.76, 0.99), point(0.51, 0.98));
    // Ends on the point the path started from, so closing it adds no visible edge.
    path.cubicTo(point(0.25, 0.99), point(0.01, 0.76), point(0.02, 0.47));
    path.closeSubpath();
    return path;
}

QPainterPath StandardMark::outline(const QRectF &rect, double opening)
{
    const double side = std::min(rect.width(), rect.height());
    const QPointF centre = rect.center();
    QPainterPath body;
    body.addEllipse(centredSquare(centre, 0.76 * side));
    // Limits the opening to 0 to 1. A NaN fails both comparisons and becomes 0, which gives the
    // plain disc.
    const double o = opening > 1.0 ? 1.0 : (opening > 0.0 ? opening : 0.0);
    if (!(o > 0.0))
        return body;
    // The offset 0.142 is 0.5 - 0.358, which puts the aperture where layout() does. Change the two
    // together.
    const QPointF apertureCentre(centre.x() - 0.142 * side, centre.y() - 0.142 * side);
    QPainterPath aperture = LightApertureShape::path(centredSquare(apertureCentre, 0.526 * side));
    QTransform scale;
    // QTransform applies the last call first: the aperture's centre moves to the origin, the path
    // is scaled, then it moves back. The centre thus stays put while an opening of 0.5 halves the
    // size.
    scale.translate(apertureCentre.x(), apertureCentre.y());
    scale.scale(o, o);
    scale.translate(-apertureCentre.x(), -apertureCentre.y());
    aperture = scale.map(aperture);
    body.setFillRule(Qt::WindingFill);
    aperture.setFillRule(Qt::WindingFill);
    return body.subtracted(aperture);
}

StandardMarkView::Layout StandardMarkView::layout(const QRectF &rect)
{
    // Negative sizes count as 0, on which paint() draws nothing. A 200 by 100 rectangle at the
    // origin gives d = 100, a square from x = 50 to 150, a pearl 76 wide and an aperture centred
    // at (85.8, 35.8).
    const double d = std::max(0.0, std::min(rect.width(), rect.height()));
    const QPointF centre = rect.center();
    const QRectF square = centredSquare(centre, d);
    return Layout{square, centredSquare(centre, 0.76 * d),
                  centredSquare(QPointF(square.x() + 0.358 * d, square.y() + 0.358 * d), 0.526 * d)};
}

void StandardMarkView::paint(QPainter &painter, const QRectF &rect, const IntroEnvironment &environment)
{
    const Layout parts = layout(rect);
    const double d = parts.square.width();
    if (!(d > 0.0))
        return;
    const bool dark = environment.darkScheme;
    // Paired with restore() at the end, which gives the caller back its pen, hints and composition
    // mode. The return above comes before it, so the pair stays balanced.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);

    // Pearl.
    const QRectF pearl = parts.pearl;
    QPainterPath pearlPath;
    pearlPath.addEllipse(pearl);
    PaintLayer::shadow(painter, pearl, rgb(0, 0, 0, dark ? 0.065 : 0.055), 0.01 * d, QPointF(0, 0.014 * d),
                       [&](QPainter &p) { p.fillPath(pearlPath, Qt::black); });
    QLinearGradient pearlFill(pearl.topLeft(), pearl.bottomRight());
    pearlFill.setColorAt(0.0, dark ? rgb(0.995, 0.99, 0.975) : rgb(1.0, 0.998, 0.985));
    pearlFill.setColorAt(0.62, rgb(0.975, 0.975, 0.968));
    pearlFill.setColorAt(1.0, rgb(0.93, 0.937, 0.945));
    painter.fillPath(pearlPath, pearlFill);
    QRadialGradient sheen(unitPoint(pearl, 0.71, 0.24), 0.52 * d);
    sheen.setColorAt(0.0, rgb(1, 1, 1, dark ? 0.15 : 0.17));
    sheen.setColorAt(0.46, rgb(1, 1, 1, 0.04));
    sheen.setColorAt(1.0, rgb(1, 1, 1, 0.0));
    // Multiplies the alpha of the sheen: 0.17 at its centre becomes 0.153. Without the reset to
    // 1.0 below, the aperture's layers would be faded too.
    painter.setOpacity(0.9);
    painter.fillPath(pearlPath, sheen);
    painter.setOpacity(1.0);

    // Light aperture.
    const QRectF frame = parts.aperture;
    const double a = frame.width();
    const QPainterPath aperture = LightApertureShape::path(frame);
    const QColor glowColor = rgb(1.0, 0.74, 0.18, environment.increasedContrast ? 0.196 : 0.14);
    PaintLayer::shadow(painter, frame, glowColor, 0.0082 * d, QPointF(0, 0),
                       [&](QPainter &p) { p.fillPath(aperture, Qt::black); });
    QLinearGradient fill(unitPoint(frame, 0.74, 0.2), unitPoint(frame, 0.22, 0.84));
    fill.setColorAt(0.0, rgb(1.0, 0.85, 0.36));
    fill.setColorAt(0.58, rgb(1.0, 0.82, 0.3));
    fill.setColorAt(1.0, rgb(0.985, 0.79, 0.25));
    painter.fillPath(aperture, fill);
    // The radius follows the aperture's width, not the mark's: at d = 100 it is 0.58 * 52.6, about
    // 30.5, and the glow is fully clear from 0.94 of that outwards.
    QRadialGradient glow(unitPoint(frame, 0.45, 0.54), 0.58 * a);
    glow.setColorAt(0.0, rgb(1.0, 0.985, 0.91, dark ? 0.6 : 0.54));
    glow.setColorAt(0.6, rgb(1.0, 0.96, 0.78, 0.2));
    glow.setColorAt(0.94, rgb(1.0, 0.96, 0.78, 0.0));
    painter.fillPath(aperture, glow);
    QLinearGradient shade(frame.topRight(), frame.bottomLeft());
    shade.setColorAt(0.0, rgb(0, 0, 0, dark ? 0.22 : 0.18));
    shade.setColorAt(0.24, rgb(0, 0, 0, dark ? 0.09 : 0.07));
    shade.setColorAt(0.52, rgb(0, 0, 0, 0.0));
    shade.setColorAt(1.0, rgb(1, 1, 1, dark ? 0.04 : 0.07));
    // Multiplying lets the black stops darken the amber in proportion: an alpha of 0.18 leaves
    // 0.82 of each channel. It is set last because it would change how the earlier layers blend.
    painter.setCompositionMode(QPainter::CompositionMode_Multiply);
    painter.fillPath(aperture, shade);
    painter.restore();
}

} // namespace GlassIntroKit
