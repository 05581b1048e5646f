/*
 * Turns a set of opening properties into animated values and paints the stage from one sample of
 * them. The animator's apply sets the targets, frame reads the values at a single clock time, and
 * paint draws from that frame alone, with sizes that the geometry derives from the canvas. Because
 * apply compares the new properties with the ones it received last, changes have to reach it in
 * order. A further animated value needs a place in both branches of apply, in all and in frame.
 */
#include "GlassIntroKit/Launch/OpeningStage.h"

#include "GlassIntroKit/Glass/PaintLayer.h"
#include "GlassIntroKit/Launch/OpeningRingShapes.h"
#include "GlassIntroKit/Motion/TwoPi.h"

#include <QLinearGradient>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace GlassIntroKit {

OpeningStageGeometry OpeningStageGeometry::of(const QSizeF &canvas)
{
    OpeningStageGeometry g;
    g.w = canvas.width();
    g.h = canvas.height();
    // The lower bound of 1 keeps the division for discFullScale defined when the canvas is empty.
    const double shorter = std::max(1.0, std::min(g.w, g.h));
    // Lengths multiplied by s grow only once the shorter side passes 400: a 1200 by 800 canvas
    // gives 2, a 300 by 300 one stays at 1.
    g.s = std::max(1.0, std::min(g.w, g.h) / 400.0);
    g.D = markDimension(canvas);
    g.diag = std::sqrt(g.w * g.w + g.h * g.h);
    // paintDisc multiplies this by the shorter side, so the full disc is 1.04 times the canvas
    // diagonal and covers the corners. For 1200 by 800 that is about 1500 against a diagonal of
    // about 1442.
    g.discFullScale = (g.diag / shorter) * 1.04;
    // Degrees between the vertical and the corner-to-corner diagonal, about 56.3 for 1200 by 800;
    // QPainter::rotate expects degrees.
    g.diagonalAngle = std::atan2(g.w, g.h) * 360.0 / twoPi;
    // Added at both ends of the canvas height, this makes a diagonal line as long as the canvas
    // diagonal plus 40, so it runs 20 past each corner.
    g.diagonalInset = (g.diag - g.h) / 2 + 20;
    // Slightly wider than the diagonal, so that with logo at 0 the mask passes the mask >= g.diag
    // test in paint.
    g.openMask = g.diag + 2;
    return g;
}

namespace {

constexpr double tertiaryOpacity = 0.3;

// The third-level shade of a colour, for construction lines.
QColor tertiary(const QColor &color)
{
    // The factor multiplies the colour's own alpha, so a foreground at 0.5 gives lines at 0.15.
    QColor shade = color;
    shade.setAlphaF(float(color.alphaF() * tertiaryOpacity));
    return shade;
}

double flag(bool value)
{
    return value ? 1.0 : 0.0;
}

// Picks a shared curve by exact comparison: 0.8 selects the grid curve and any other value the
// diagonal one. Callers therefore have to pass the literal 0.8, not a computed duration.
const IntroAnimation &lineCurve(double duration)
{
    static const IntroAnimation grid = IntroAnimation::timingCurve(0.4, 0.1, 0.2, 1, 0.8);
    static const IntroAnimation diagonal = IntroAnimation::timingCurve(0.4, 0.1, 0.2, 1, 0.55);
    return duration == 0.8 ? grid : diagonal;
}

QRectF centred(const QPointF &centre, double width, double height)
{
    return QRectF(centre.x() - width / 2, centre.y() - height / 2, width, height);
}

} // namespace

OpeningStageAnimator::OpeningStageAnimator(const OpeningStageProperties &initial)
{
    // With no animation every value jumps straight to its target, so the clock time passed here
    // has no effect.
    apply(initial, IntroAnimation::none(), 0.0);
    m_properties = initial;
}

// completionTime depends on this list: a value left out would not extend the reported end time,
// and its animation could still be running then.
QList<AnimatedValue *> OpeningStageAnimator::all()
{
    QList<AnimatedValue *> values{&m_mainCircle, &m_whiten,      &m_whitenFade, &m_dissolve,
                                  &m_dotsFade,   &m_dotRotation, &m_dotTwist,   &m_dotSize,
                                  &m_dotsScale,  &m_strokes,     &m_logo,       &m_markReveal};
    for (auto &v : m_grid)
        values.append(&v);
    for (auto &v : m_dotOffset)
        values.append(&v);
    for (auto &v : m_diagonal)
        values.append(&v);
    return values;
}

QList<const AnimatedValue *> OpeningStageAnimator::all() const
{
    QList<const AnimatedValue *> values;
    // The cast only lets both overloads share one list; the pointers are handed out as const and
    // nothing is modified.
    for (AnimatedValue *v : const_cast<OpeningStageAnimator *>(this)->all())
        values.append(v);
    return values;
}

void OpeningStageAnimator::apply(const OpeningStageProperties &next, const IntroAnimation &animation,
                                 double now)
{
    // Copied before m_properties is overwritten, because the keyed layers below start only when
    // their own field differs from the previous one.
    const OpeningStageProperties before = m_properties;
    m_properties = next;
    if (animation.kind() == IntroAnimation::Kind::none) {
        // A change without animation: every layer jumps, its own animations included.
        m_mainCircle.set(flag(next.animateMainCircle));
        m_whiten.set(flag(next.whitensStage));
        m_whitenFade.set(flag(next.whitensStage));
        m_dissolve.set(flag(next.dissolvesMark));
        for (auto &line : m_grid)
            line.set(flag(next.animateGridLines));
        m_dotsFade.set(flag(next.positionCircles));
        m_dotRotation.set(next.positionCircles ? 20 : 0);
        m_dotTwist.set(next.positionCircles ? 12 : 0);
        m_dotSize.set(next.circleSize);
        m_dotsScale.set(next.circleScale);
        // Entry 0 serves the odd dots and entry 1 the even ones. The targets 160 and 100 are the
        // radii of the rings that paintRings draws with sides of 320 and 200.
        m_dotOffset[0].set(next.positionCircles ? 160 : next.circleOffset);
        m_dotOffset[1].set(next.positionCircles ? 100 : next.circleOffset);
        m_strokes.set(flag(next.animateStrokes));
        for (auto &line : m_diagonal)
            line.set(flag(next.animateDiagonalLines));
        m_logo.set(flag(next.convertToLogo));
        m_markReveal.set(flag(next.convertToLogo));
        return;
    }
    // Attributes that follow the change's own transaction.
    m_mainCircle.animate(flag(next.animateMainCircle), now, animation);
    m_whiten.animate(flag(next.whitensStage), now, animation);
    m_dissolve.animate(flag(next.dissolvesMark), now, animation);
    m_dotRotation.animate(next.positionCircles ? 20 : 0, now, animation);
    m_dotSize.animate(next.circleSize, now, animation);
    m_dotsScale.animate(next.circleScale, now, animation);
    m_dotOffset[0].animate(next.positionCircles ? 160 : next.circleOffset, now, animation);
    m_dotOffset[1].animate(next.positionCircles ? 100 : next.circleOffset, now, animation);
    m_strokes.animate(flag(next.animateStrokes), now, animation);
    m_logo.animate(flag(next.convertToLogo), now, animation);
    // Layers with animations of their own, keyed on their field.
    if (before.animateGridLines != next.animateGridLines) {
        // Each line starts 0.06 after the one before it, so the fifth starts at 0.24 and ends at
        // 1.04 with the 0.8 curve.
        for (int n = 0; n < 5; ++n)
            m_grid[size_t(n)].animate(flag(next.animateGridLines), now, lineCurve(0.8).delayed(n * 0.06));
    }
    if (before.animateDiagonalLines != next.animateDiagonalLines) {
        for (int k = 0; k < 2; ++k)
            m_diagonal[size_t(k)].animate(flag(next.animateDiagonalLines), now,
                                          lineCurve(0.55).delayed(k * 0.08));
    }
    // The disc's white circle follows the caller's animation through m_whiten, while grid, rings
    // and diagonals fade by this separate value at a fixed pace.
    if (before.whitensStage != next.whitensStage)
        m_whitenFade.animate(flag(next.whitensStage), now, IntroAnimation::easeOut(0.3));
    if (before.positionCircles != next.positionCircles) {
        // The twist below runs from 0.3 to 0.6 and this fade begins at 0.6, so the dots finish
        // turning before they disappear.
        m_dotsFade.animate(flag(next.positionCircles), now, IntroAnimation::easeOut(0.06).delayed(0.6));
        m_dotTwist.animate(next.positionCircles ? 12 : 0, now, IntroAnimation::easeIn(0.3).delayed(0.3));
    }
    // The mark waits 0.3 before it appears, while m_logo already narrows the mask with the
    // caller's animation.
    if (before.convertToLogo != next.convertToLogo)
        m_markReveal.animate(flag(next.convertToLogo), now, IntroAnimation::easeOut(0.7).delayed(0.3));
}

OpeningStageFrame OpeningStageAnimator::frame(double now) const
{
    OpeningStageFrame f;
    f.mainCircle = m_mainCircle.value(now);
    f.whiten = m_whiten.value(now);
    f.whitenFade = m_whitenFade.value(now);
    f.dissolve = m_dissolve.value(now);
    for (size_t n = 0; n < 5; ++n)
        f.grid[n] = m_grid[n].value(now);
    f.dotsFade = m_dotsFade.value(now);
    f.dotRotation = m_dotRotation.value(now);
    f.dotTwist = m_dotTwist.value(now);
    f.dotSize = m_dotSize.value(now);
    f.dotsScale = m_dotsScale.value(now);
    f.dotOffset = {m_dotOffset[0].value(now), m_dotOffset[1].value(now)};
    f.strokes = m_strokes.value(now);
    f.diagonal = {m_diagonal[0].value(now), m_diagonal[1].value(now)};
    f.logo = m_logo.value(now);
    f.markReveal = m_markReveal.value(now);
    return f;
}

double OpeningStageAnimator::completionTime() const
{
    // Starting from 0.0 means the result is never negative.
    double latest = 0.0;
    for (const AnimatedValue *value : all())
        latest = std::max(latest, value->completionTime());
    return latest;
}

namespace {

void paintDisc(QPainter &p, const OpeningStageFrame &f, const OpeningStageGeometry &g, const QPointF &c,
               const QColor &tint)
{
    const double scale = f.mainCircle * g.discFullScale;
    const double opacity = 1.0 - f.dissolve;
    if (!(scale > 0.0) || !(opacity > 0.0))
        return;
    const double d = std::min(g.w, g.h) * scale;
    const QRectF disc = centred(c, d, d);
    // The tint's own gradient: a little lighter at the top.
    QLinearGradient fill(disc.topLeft(), disc.bottomLeft());
    fill.setColorAt(0.0, tint.lighter(125));
    fill.setColorAt(1.0, tint);
    p.save();
    // setOpacity replaces the painter's opacity, so the current one is multiplied in to keep that
    // of the enclosing group. The other layers do the same.
    p.setOpacity(p.opacity() * opacity);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawEllipse(disc);
    if (f.whiten > 0.0) {
        // The white circle grows from the centre as a share of the disc and hides the tint
        // completely at 1.
        const double white = d * f.whiten;
        p.setBrush(Qt::white);
        p.drawEllipse(centred(c, white, white));
    }
    p.restore();
}

void paintGrid(QPainter &p, const OpeningStageFrame &f, const OpeningStageGeometry &g,
               const QColor &foreground)
{
    const double opacity = 1.0 - f.whitenFade;
    if (!(opacity > 0.0))
        return;
    const QColor line = tertiary(foreground);
    p.save();
    p.setOpacity(p.opacity() * opacity);
    for (int n = 1; n <= 5; ++n) {
        const double length = f.grid[size_t(n - 1)];
        if (!(length > 0.0))
            continue;
        // Even lines grow from the bottom and right edges, odd ones from the top and left.
        const bool mirrored = n % 2 == 0;
        // Places the lines at 10, 30, 50, 70 and 90 percent of the width, and the same shares of
        // the height below; at width 1000 the second is at x = 300.
        const double x = (2 * n - 1) / 10.0 * g.w;
        const double vertical = length * g.h;
        p.fillRect(QRectF(x - 0.5, mirrored ? g.h - vertical : 0.0, 1.0, vertical), line);
        const double y = (2 * n - 1) / 10.0 * g.h;
        const double horizontal = length * g.w;
        p.fillRect(QRectF(mirrored ? g.w - horizontal : 0.0, y - 0.5, horizontal, 1.0), line);
    }
    p.restore();
}

// Screen y grows downwards, so positive degrees turn clockwise and 90 lies straight below c.
QPointF turned(const QPointF &c, double distance, double degrees)
{
    const double radians = degrees * twoPi / 360.0;
    return QPointF(c.x() + distance * std::cos(radians), c.y() + distance * std::sin(radians));
}

// Starts a group drawn at the opacity and scaled about the centre; the caller restores the painter.
void beginGroup(QPainter &p, double opacity, double scale, const QPointF &c)
{
    p.save();
    p.setOpacity(p.opacity() * opacity);
    // Scaling between the two translations keeps c fixed; without them the group would drift away
    // from the origin as it grows.
    p.translate(c);
    p.scale(scale, scale);
    p.translate(-c);
}

void paintDots(QPainter &p, const OpeningStageFrame &f, const OpeningStageGeometry &g, const QPointF &c,
               const QColor &foreground)
{
    const double opacity = 1.0 - f.dotsFade;
    if (!(f.dotsScale > 0.0) || !(opacity > 0.0))
        return;
    beginGroup(p, opacity, f.dotsScale, c);
    p.setPen(Qt::NoPen);
    p.setBrush(foreground);
    const double d = g.s * f.dotSize;
    for (int n = 1; n <= 4; ++n) {
        const double offset = g.s * f.dotOffset[n % 2 == 1 ? 0 : 1];
        // At full rotation and twist the angle is n * 90 + 20 + 12, which equals the n * 90 + 32
        // of ring n. Each dot thus ends where its ring starts tracing, as long as the dots' scale
        // is 1 and the rings are not enlarged by whiten.
        const QPointF centre = turned(c, offset, n * 90.0 + f.dotRotation + f.dotTwist);
        p.drawEllipse(centred(centre, d, d));
    }
    p.restore();
}

void paintRings(QPainter &p, const OpeningStageFrame &f, const OpeningStageGeometry &g, const QPointF &c,
                const QColor &foreground)
{
    const double opacity = 1.0 - f.whitenFade;
    if (!(f.strokes > 0.0) || !(opacity > 0.0))
        return;
    beginGroup(p, opacity, 1.0 + 0.3 * f.whiten, c);
    // The origin moves to the centre so that the scale and the rotations below turn about it and
    // the ring rectangles can be centred on (0, 0).
    p.translate(c);
    QPen pen(foreground, 1.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    pen.setMiterLimit(10);
    p.setBrush(Qt::NoBrush);
    // Centre ring, traced from its rightmost point.
    {
        p.save();
        // This multiplies with the group's own scale: at whiten 1 the centre ring grows by 2 * 1.3
        // = 2.6, the outer rings only by 1.3.
        const double ringScale = 1.0 + f.whiten;
        p.scale(ringScale, ringScale);
        p.setPen(pen);
        p.drawPath(OpeningRingArc::path(centred(QPointF(0, 0), 70 * g.s, 70 * g.s), f.strokes));
        p.restore();
    }
    for (int n = 1; n <= 4; ++n) {
        // Rings 1 and 3 share the larger circle and 2 and 4 the smaller one, starting half a turn
        // apart. At strokes 0.5 the two arcs of a pair together close their circle.
        const double side = (n % 2 == 1 ? 320 : 200) * g.s;
        const QRectF frame = centred(QPointF(0, 0), side, side);
        p.save();
        p.rotate(n * 90.0 + 32.0);
        QColor colour = foreground;
        // Only the arcs of rings 3 and 4 are dimmed; their tips below keep the full foreground.
        if (n >= 3)
            colour.setAlphaF(float(foreground.alphaF() * 0.3));
        QPen ringPen = pen;
        ringPen.setColor(colour);
        p.setPen(ringPen);
        p.setBrush(Qt::NoBrush);
        p.drawPath(OpeningRingArc::path(frame, f.strokes));
        p.setPen(Qt::NoPen);
        p.setBrush(foreground);
        p.drawPath(OpeningRingTip::path(frame, f.strokes, 5 * g.s));
        p.restore();
    }
    p.restore();
}

void paintDiagonals(QPainter &p, const OpeningStageFrame &f, const OpeningStageGeometry &g, const QPointF &c,
                    const QColor &foreground)
{
    const double opacity = 1.0 - f.whitenFade;
    if (!(opacity > 0.0))
        return;
    const QColor line = tertiary(foreground);
    // Equals the canvas diagonal plus 40.
    const double full = g.h + 2 * g.diagonalInset;
    for (int k = 0; k < 2; ++k) {
        const double length = f.diagonal[size_t(k)] * full;
        if (!(length > 0.0))
            continue;
        p.save();
        p.setOpacity(p.opacity() * opacity);
        p.translate(c);
        // The line is laid out vertically and grows from its upper end. Turning it by the negative
        // angle starts it beyond the top left corner, the positive one beyond the top right.
        p.rotate(k == 0 ? -g.diagonalAngle : g.diagonalAngle);
        p.fillRect(QRectF(-0.5, -full / 2, 1.0, length), line);
        p.restore();
    }
}

} // namespace

void OpeningStage::paint(QPainter &painter, const OpeningStageFrame &f, const QSizeF &canvas,
                         const GlassIntroMark &mark, const QColor &tint, const QColor &foreground,
                         const IntroEnvironment &environment)
{
    const OpeningStageGeometry g = OpeningStageGeometry::of(canvas);
    const QPointF c(g.w / 2, g.h / 2);
    const QRectF area(0, 0, g.w, g.h);
    const double stageOpacity = 1.0 - f.dissolve;
    // Nothing is drawn once the mark is fully dissolved or when either canvas side is zero.
    if (!(stageOpacity > 0.0) || area.isEmpty())
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    PaintLayer::group(painter, area, stageOpacity, 0.0, [&](QPainter &p) {
        // The order matters: the disc goes first, and the lines, dots and rings are drawn over it.
        const auto construction = [&](QPainter &q) {
            paintDisc(q, f, g, c, tint);
            paintGrid(q, f, g, foreground);
            paintDots(q, f, g, c, foreground);
            paintRings(q, f, g, c, foreground);
            paintDiagonals(q, f, g, c, foreground);
        };
        // Runs linearly from the open diameter at logo 0 to the mark's mask diameter at logo 1.
        const double mask = g.openMask + (g.logoMask(mark.bodyDiameterRatio) - g.openMask) * f.logo;
        // A circle as wide as the diagonal already contains the whole canvas, so the construction
        // is painted directly, without the masked layer.
        if (mask >= g.diag) {
            construction(p);
        } else if (mask > 0.0) {
            PaintLayer::masked(p, area, construction, [&](QPainter &q) {
                q.setPen(Qt::NoPen);
                q.setBrush(Qt::black);
                q.drawEllipse(centred(c, mask, mask));
            });
        }
        // The mark is drawn after the masked construction and outside its mask, but within the
        // stage group, so it dissolves with the rest.
        if (f.markReveal > 0.0) {
            const double scale = 0.92 + 0.08 * f.markReveal;
            const QRectF markRect = centred(c, g.D, g.D);
            // At a reveal of 0.5 the mark has scale 0.96 and the last number passed is 6; it falls
            // from 12 towards 0 as the reveal completes.
            PaintLayer::group(p, markRect, f.markReveal, 0.5 * 24.0 * (1.0 - f.markReveal), [&](QPainter &q) {
                q.translate(c);
                q.scale(scale, scale);
                q.translate(-c);
                GlassIntroMarkView::paint(q, mark, markRect, environment);
            });
        }
    });
    painter.restore();
}

} // namespace GlassIntroKit
