/*
 * Lays out the one-colour mascot for a canvas and mood, and tells which points it covers. make()
 * works out the scale, origin, eyes and dot once; bodyPath, eyePath and isInk then read those
 * stored values, so they agree with each other. The body is fitted by the bounds of its outline
 * rather than by the 224-unit square FlowerView uses, which leaves less margin on a small canvas.
 */
#include "TarselMac/Mascot/MenuBarFlowerGlyph.h"

#include "TarselMac/Mascot/FlowerArtwork.h"

#include <QPainterPath>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace TarselMac {

using TarselMacCore::MascotMood;

const QRectF &MenuBarFlowerGlyph::artworkBounds()
{
    static const QRectF bounds = [] {
        // Starting from infinities lets the first point set all four edges.
        double minX = std::numeric_limits<double>::infinity();
        double minY = minX;
        double maxX = -minX;
        double maxY = -minX;
        const auto add = [&](double x, double y) {
            minX = std::min(minX, x);
            minY = std::min(minY, y);
            maxX = std::max(maxX, x);
            maxY = std::max(maxY, y);
        };
        for (const FlowerPathCommand &command : FlowerArtwork::body()) {
            // A curve stays within the hull of its end and control points, so taking them all
            // encloses the outline without solving for its extremes. A close adds no point.
            if (const auto *move = std::get_if<FlowerMove>(&command)) {
                add(move->x, move->y);
            } else if (const auto *curve = std::get_if<FlowerCurve>(&command)) {
                add(curve->c1x, curve->c1y);
                add(curve->c2x, curve->c2y);
                add(curve->x, curve->y);
            }
        }
        return QRectF(QPointF(minX, minY), QPointF(maxX, maxY));
    }();
    return bounds;
}

namespace {

// An offset from the artwork's eye centre and a size, both in artwork units.
struct EyeShape {
    double dx, dy, width, height;
};

EyeShape eyeShape(MascotMood mood)
{
    switch (mood) {
    case MascotMood::idle:
        return {0, 0, 21, 44};
    case MascotMood::working:
        return {6, -10, 21, 36}; // looking up and aside, narrowed
    case MascotMood::attention:
        return {0, 5, 25.2, 44};
    case MascotMood::settled:
        return {0, 8, 21, 16}; // content, half closed
    }
    // A value outside the four moods gets the idle eyes.
    return {0, 0, 21, 44};
}

} // namespace

MenuBarFlowerGlyph MenuBarFlowerGlyph::make(MascotMood mood, QSizeF canvas)
{
    const QRectF &b = artworkBounds();
    const double cw = canvas.width();
    const double ch = canvas.height();
    MenuBarFlowerGlyph glyph;
    glyph.canvas = canvas;
    glyph.scale = std::min(cw / b.width(), ch / b.height());
    const double s = glyph.scale;
    // Centres the scaled bounds, then shifts by their top left corner, because the artwork's
    // origin lies inside them. On an 18 by 18 canvas the scale is 18 / 194.39, about 0.0926, and
    // the origin lands near (9.01, 9.49).
    glyph.origin = QPointF((cw - b.width() * s) / 2 - b.left() * s, (ch - b.height() * s) / 2 - b.top() * s);
    const EyeShape shape = eyeShape(mood);
    for (const QPointF &eye : FlowerArtwork::eyes()) {
        glyph.eyes.append(Eye{glyph.origin + s * QPointF(eye.x() + shape.dx, eye.y() + shape.dy),
                              QSizeF(s * shape.width, s * shape.height), -4});
    }
    std::optional<double> side;
    if (mood == MascotMood::attention)
        side = ch * 0.3;
    else if (mood == MascotMood::settled)
        side = ch * 0.24;
    // The dot sits flush in the top right corner: at height 18 it is 5.4 wide for attention and
    // 4.32 for settled. Other moods have none.
    if (side)
        glyph.badge = QRectF(cw - *side, 0, *side, *side);
    // The floor keeps the ring visible on small canvases: height 18 gives 0.99, while height 10
    // would give 0.55 and is raised to 0.75.
    glyph.badgeGap = std::max(ch * 0.055, 0.75);
    return glyph;
}

QPainterPath MenuBarFlowerGlyph::bodyPath() const
{
    QTransform toCanvas;
    // QTransform applies the later call to points first, so they are scaled and then moved;
    // swapped, the origin would be scaled too.
    toCanvas.translate(origin.x(), origin.y());
    toCanvas.scale(scale, scale);
    QPainterPath path = toCanvas.map(FlowerArtwork::painterPath(FlowerArtwork::body()));
    path.setFillRule(Qt::WindingFill);
    return path;
}

QPainterPath MenuBarFlowerGlyph::eyePath(const Eye &eye) const
{
    // The shorter side sets the radius because the settled eye is wider than tall, which makes it
    // a pill lying on its side.
    const double radius = std::min(eye.size.width(), eye.size.height()) / 2;
    QPainterPath pill;
    pill.addRoundedRect(QRectF(QPointF(-eye.size.width() / 2, -eye.size.height() / 2), eye.size), radius,
                        radius);
    QTransform place;
    place.translate(eye.center.x(), eye.center.y());
    place.rotateRadians(eye.tiltDegrees * std::numbers::pi / 180);
    QPainterPath path = place.map(pill);
    path.setFillRule(Qt::WindingFill);
    return path;
}

namespace {

bool insideEllipse(const QRectF &rect, QPointF point)
{
    const double rx = rect.width() / 2;
    const double ry = rect.height() / 2;
    // An empty rectangle covers nothing, and returning here avoids a division by zero.
    if (rx <= 0 || ry <= 0)
        return false;
    const double x = (point.x() - rect.center().x()) / rx;
    const double y = (point.y() - rect.center().y()) / ry;
    return x * x + y * y < 1;
}

} // namespace

bool MenuBarFlowerGlyph::isInk(QPointF point) const
{
    if (badge) {
        // The dot lies inside the ring's larger ellipse, so it must be tested first or it would
        // count as gap. The ring comes before the body because it cuts into it.
        if (insideEllipse(*badge, point))
            return true;
        if (insideEllipse(badge->adjusted(-badgeGap, -badgeGap, badgeGap, badgeGap), point))
            return false;
    }
    if (!bodyPath().contains(point))
        return false;
    for (const Eye &eye : eyes) {
        if (eyePath(eye).contains(point))
            return false;
    }
    return true;
}

} // namespace TarselMac
