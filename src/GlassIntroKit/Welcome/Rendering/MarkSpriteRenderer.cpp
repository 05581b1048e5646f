/*
 * Paints the mark at the origin of a moved and scaled painter, so the sizes inside are those of
 * the unscaled canvas mark. The sprite's opacity goes to one outer group around everything. Inside
 * it, a sprite without a colour value gets the body disc and a drawing that sharpens as it
 * appears; one with a colour value gets an optional halo first and then the badge behind a growing
 * radial mask.
 */
#include "GlassIntroKit/Welcome/Rendering/MarkSpriteRenderer.h"

#include "GlassIntroKit/Glass/PaintLayer.h"
#include "GlassIntroKit/Welcome/Rendering/PathShapes.h"

#include <QPainter>
#include <QRadialGradient>

#include <algorithm>

namespace GlassIntroKit {

namespace {

QRectF centred(double side)
{
    return QRectF(-side / 2, -side / 2, side, side);
}

// The body disc with the mark's drawing over it, in a D by D box centred on the origin.
void badge(QPainter &painter, const GlassIntroMark &mark, double d, double body)
{
    painter.setPen(Qt::NoPen);
    painter.fillPath(PathShapes::circle(QPointF(0, 0), body), mark.bodyColor);
    GlassIntroMarkView::paint(painter, mark, centred(d), {});
}

} // namespace

void MarkSpriteRenderer::paint(QPainter &painter, const MarkSprite &sprite, const GlassIntroMark &mark,
                               const IntroCanvas &canvas)
{
    if (!sprite.isVisible())
        return;
    const double d = canvas.markDimension();
    const double body = std::max(canvas.bodyDiameterRatio * d - 2, 0.0);
    // A negative scale would mirror the mark, so it counts as 0 and nothing is drawn; the negated
    // test below also stops NaN.
    const double scale = std::max(sprite.scale, 0.0);
    if (!(scale > 0))
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.translate(sprite.center);
    painter.scale(scale, scale);
    // Room for the halo's blur and scale around the D by D box.
    const QRectF area = centred(d * 1.15 + 6 * 28);
    PaintLayer::group(painter, area, std::min(sprite.opacity, 1.0), 0, [&](QPainter &p) {
        if (!sprite.colour) {
            p.setPen(Qt::NoPen);
            p.fillPath(PathShapes::circle(QPointF(0, 0), body), mark.bodyColor);
            const double detail = std::clamp(sprite.detail, 0.0, 1.0);
            // Detail drives opacity and blur together: 1 is sharp and full, 0.5 is half opaque
            // with a blur of 5, and 0 leaves the body disc alone.
            PaintLayer::group(p, centred(d), detail, (1 - detail) * 10,
                              [&](QPainter &q) { GlassIntroMarkView::paint(q, mark, centred(d), {}); });
            return;
        }
        const double c = *sprite.colour;
        // The halo is painted before the badge to lie behind it, and its own save and restore keep
        // its 1.15 scale from adding to the swell.
        if (sprite.glow > 0) {
            p.save();
            p.scale(1.15, 1.15);
            PaintLayer::group(p, centred(d), std::min(sprite.glow, 1.0), 28,
                              [&](QPainter &q) { badge(q, mark, d, body); });
            p.restore();
        }
        p.save();
        p.scale(sprite.swell, sprite.swell);
        // The light is given in fractions of the box, so (0.5, 0.5) is the origin and (0.25, 0.25)
        // with d = 100 is (-25, -25).
        const QPointF light(-d / 2 + mark.light.x() * d, -d / 2 + mark.light.y() * d);
        PaintLayer::masked(
            p, centred(d), [&](QPainter &q) { badge(q, mark, d, body); },
            [&](QPainter &q) {
                // The mask is solid out to three quarters of its radius and then fades: with d =
                // 100 and c = 0.5 the radius is 60, solid up to 45. The minimum keeps the
                // gradient's radius above zero for a tiny c.
                QRadialGradient reveal(light, std::max(c * 1.2 * d, 0.1));
                reveal.setColorAt(0, Qt::black);
                reveal.setColorAt(0.75, Qt::black);
                reveal.setColorAt(1, Qt::transparent);
                q.fillRect(centred(d), reveal);
            });
        p.restore();
    });
    painter.restore();
}

} // namespace GlassIntroKit
