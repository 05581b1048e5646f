/*
 * Builds the icon page in two steps: IconReveal computes positions, sizes and opacities for a
 * time, and IconFrame turns these numbers into glass, symbols, a line and a sheen. The constructor
 * picks one of two beginnings, the tiles handed over by a fallen page or the seed, and both then
 * run on the same timeline, the seed joining it later. Each frame depends on the time and the
 * stored start alone, so moments can be asked for in any order.
 */
#include "GlassIntroKit/Welcome/Motions/Icon/IconMotion.h"

#include "GlassIntroKit/Motion/Ease.h"
#include "GlassIntroKit/Motion/Shaping.h"
#include "GlassIntroKit/Welcome/Rendering/PathShapes.h"

#include <QTransform>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace GlassIntroKit {

namespace {

// Corner radius of the finished icon as a share of its side: a side of 132 gives about 29.5.
constexpr double cornerRatio = 0.2237;

// Returns null both for an entry that is no handoff and for a handoff of another kind. The result
// points into the entry, so it must be copied before the entry goes away.
const PhysicsFrame *fallen(const IntroEntry &entry)
{
    const auto *handoff = std::get_if<IntroHandoff>(&entry);
    const auto *f = handoff ? std::get_if<Handoff::Fallen>(handoff) : nullptr;
    return f ? &f->frame : nullptr;
}

} // namespace

IconFrame IconReveal::frame(double t) const
{
    // From the seed there are no tiles to gather, so the timeline starts at 0.75, just where the
    // icon begins to spring. The settle and text times are earlier by the same 0.75.
    const double x = seedDiameter ? t + 0.75 : t;
    IconFrame frame;
    // Shrinks the tiles to nothing between 0.9 and 1.4, whatever their place in the queue.
    const double e = 1 - smootherstep(clamp01(2 * (x - 0.9)));
    for (int i = 0; i < start.nodes.size(); ++i) {
        const PhysicsNodeFrame &node = start.nodes[i];
        // Tiles leave 0.08 apart and fly for 1 each: tile 3 starts at 0.39 and arrives at 1.39. On
        // arrival the flight alone has brought a tile down to 60 % of its size.
        const double g = smootherstep(clamp01(x - 0.15 - 0.08 * i));
        const double f = e * (1 - 0.4 * g);
        if (f <= 0.01)
            continue;
        // The nearest full turn is the target, so a tumbled tile never unwinds its whole rotation.
        // An angle of 7 rounds to one turn, 6.283, and the tile turns back by only 0.717.
        const double upright = std::round(node.angle / (2 * std::numbers::pi)) * 2 * std::numbers::pi;
        frame.tiles.append(IconTileFrame{
            i, node.symbol, lerp(node.center, center, g), node.angle + g * (upright - node.angle),
            node.size * f, node.cornerRadius * f, node.symbolSize * f, 1 - smootherstep(clamp01(2 * g))});
    }
    frame.platformCenter = start.platformCenter;
    frame.platformWidth = start.platformWidth * (1 - smootherstep(clamp01(2 * x)));

    const double s0 = seedDiameter.value_or(0);
    frame.iconCenter = center;
    frame.iconSide = s0 + Ease::spring(x - 0.75, 1, 0.78) * (iconSide - s0);
    // A seed is a disc, so the icon starts round and squares off over 0.7; without a seed it has
    // its final shape from the first moment.
    frame.iconRoundness = seedDiameter ? smootherstep(clamp01((x - 0.75) / 0.7)) : 1;
    frame.iconSymbolOpacity = smootherstep(clamp01(2 * (x - 1.4)));
    frame.iconSymbolScale = 0.75 + 0.25 * frame.iconSymbolOpacity;
    // Outside 1.75 to 2.45 the sheen stays unset, which is how introFrame knows to draw none.
    const double u = (x - 1.75) / 0.7;
    if (u > 0 && u < 1)
        frame.sheen = smootherstep(u);

    const double b = x - 2.15;
    if (b > 0) {
        // The spring moves the badge outwards and swells it together. For an icon of 132 the
        // offset goes from 42.24 to 52.8 on both axes, up and to the right, and the diameter ends
        // at 44.88. The 16 point start is itself eased in over 0.12, so the badge doesn't appear
        // at that size in one step.
        const double spring = Ease::spring(b, 0.9, 0.75);
        const double a = smootherstep(clamp01(b / 0.12));
        const double o = 0.32 * iconSide + 0.08 * iconSide * spring;
        frame.badgeCenter = QPointF(center.x() + o, center.y() - o);
        frame.badgeDiameter = 16 * a + spring * (0.34 * iconSide - 16 * a);
        frame.badgeSymbolOpacity = smootherstep(clamp01((b - 0.3) / 0.4));
    }
    return frame;
}

IntroFrame IconFrame::introFrame(const QStringList &symbols) const
{
    const QString iconSymbol = symbols.isEmpty() ? QStringLiteral("shippingbox.fill") : symbols[0];
    const QString badgeSymbol = symbols.size() < 2 ? QStringLiteral("checkmark") : symbols[1];
    IntroFrame frame;
    if (platformWidth > 0.01)
        frame.lines.append(LineSprite{QStringLiteral("platform"), platformCenter, platformWidth, 1.5, 0.55});
    for (const IconTileFrame &tile : tiles) {
        // The number is the tile's index in the starting frame, not its place in this list, so a
        // tile keeps its id when others have been dropped.
        const QString id = QStringLiteral("tile.") + QString::number(tile.id);
        QTransform placed;
        // The tile is built around the origin, then turned, then moved; QTransform applies the
        // last call first, so translate has to come before rotate here.
        placed.translate(tile.center.x(), tile.center.y());
        placed.rotateRadians(tile.angle);
        const QSizeF &size = tile.size;
        frame.glass.append(
            GlassPiece{id,
                       placed.map(PathShapes::continuousRect(
                           QRectF(-size.width() / 2, -size.height() / 2, size.width(), size.height()),
                           tile.cornerRadius)),
                       0, 1, 0});
        frame.symbols.append(SymbolSprite{id + QStringLiteral(".symbol"), tile.symbol, tile.center,
                                          std::max(tile.symbolSize, 1.0), QFont::Medium, tile.angle, 1,
                                          tile.symbolOpacity});
    }
    if (iconSide > 0.01) {
        const double h = iconSide / 2;
        // Blends from half the side, a circle, to the corner ratio. For a side of 132 that is 66
        // at roundness 0, about 47.8 at 0.5 and 29.5 at 1. Roundness 0 yields exactly h, which the
        // comparison below relies on to choose the circle.
        const double r = std::min(h, h + (cornerRatio * iconSide - h) * iconRoundness);
        const QRectF square(iconCenter.x() - h, iconCenter.y() - h, iconSide, iconSide);
        frame.glass.append(GlassPiece{QStringLiteral("icon"),
                                      r == h ? PathShapes::circle(iconCenter, iconSide)
                                             : PathShapes::continuousRect(square, r),
                                      0, 1, 0});
        if (iconSymbolOpacity > 0.001)
            frame.symbols.append(SymbolSprite{QStringLiteral("icon.symbol"), iconSymbol, iconCenter,
                                              0.4 * iconSide, QFont::Medium, 0, iconSymbolScale,
                                              iconSymbolOpacity});
        if (sheen)
            frame.sheens.append(SheenSprite{QStringLiteral("icon.sheen"), square, r, *sheen});
    }
    if (badgeDiameter > 0.01) {
        frame.glass.append(
            GlassPiece{QStringLiteral("badge"), PathShapes::circle(badgeCenter, badgeDiameter), 0, 1, 0});
        if (badgeSymbolOpacity > 0.001)
            frame.symbols.append(SymbolSprite{QStringLiteral("badge.symbol"), badgeSymbol, badgeCenter,
                                              std::max(0.42 * badgeDiameter, 1.0), QFont::Bold, 0, 1,
                                              badgeSymbolOpacity});
    }
    return frame;
}

IconMotion::IconMotion(const IntroEntry &entry, IntroContext context)
    : m_context(std::move(context))
    , m_growsFromSeed(!fallen(entry))
{
    const GlassSeed seed = m_context.canvas.seed();
    const PhysicsFrame *start = fallen(entry);
    // The reveal keeps its own copy of the fallen frame, and a missing seed diameter is what marks
    // the fallen case for it.
    m_reveal = IconReveal{seed.center, m_context.canvas.size.width() < 640 ? 112.0 : 132.0,
                          start ? *start : PhysicsFrame(),
                          start ? std::nullopt : std::optional<double>(seed.diameter)};
}

IntroFrame IconMotion::frame(double t, const IntroInteraction &) const
{
    return m_reveal.frame(t).introFrame(m_context.symbols);
}

IntroFrame IconMotion::exitFrame(const IntroFrame &from, double, double p) const
{
    const IntroCanvas &canvas = m_context.canvas;
    const GlassSeed seed = canvas.seed();
    IntroFrame collapsed = from.collapsed(seed, p, canvas);
    // At 1 the sheen's size would be zero, so none is added. Before that its centre moves to the
    // seed as its size and radius shrink by the same easing: halfway, a 132 wide sheen is 66 wide.
    // Its progress is passed on unchanged, so the sweep stands still during the exit.
    if (p < 1) {
        const double s = smootherstep(clamp01(p));
        const double w = 1 - s;
        for (const SheenSprite &sheen : from.sheens) {
            const QPointF centre = lerp(sheen.rect.center(), seed.center, s);
            const QSizeF size = sheen.rect.size() * w;
            collapsed.sheens.append(
                SheenSprite{sheen.id,
                            QRectF(centre.x() - size.width() / 2, centre.y() - size.height() / 2,
                                   size.width(), size.height()),
                            w * sheen.cornerRadius, sheen.progress});
        }
    }
    return collapsed;
}

} // namespace GlassIntroKit
