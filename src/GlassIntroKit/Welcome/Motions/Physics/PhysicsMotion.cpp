/*
 * Turns the time on a physics page into drawable frames in two phases: an optional growth of tiles
 * out of the seed, then the drop, played back from PhysicsReveal. The entry decides the path once,
 * in the constructor: a graph hand-off supplies the tiles itself, while any other entry gets a
 * grown row. The row's resting tiles are also the reveal's starting tiles, so the picture does not
 * jump where the phases meet. Nothing changes after construction, so frames can be asked for at
 * any time and in any order.
 */
#include "GlassIntroKit/Welcome/Motions/Physics/PhysicsMotion.h"

#include "GlassIntroKit/API/GlassIntroPage.h"
#include "GlassIntroKit/Motion/Shaping.h"
#include "GlassIntroKit/Welcome/Model/HelloLayout.h"
#include "GlassIntroKit/Welcome/Rendering/GlassFrame.h"
#include "GlassIntroKit/Welcome/Rendering/PathShapes.h"

#include <QTransform>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace GlassIntroKit {

namespace {

constexpr int mostTiles = 8;

// The y of the platform's top edge, measured upwards from the text because y grows downwards;
// canvases narrower than 640 leave the larger gap.
double platformTop(const IntroContext &context)
{
    return context.textTop - (context.canvas.size.width() < 640 ? 44 : 28);
}

// An empty result means that the entry brings a graph's tiles, and logicFor relies on exactly
// that. Symbols beyond the eighth are dropped here; an empty list passes through and gets its
// defaults in row.
std::optional<PhysicsGrowth> growthFor(const IntroEntry &entry, const IntroContext &context)
{
    const auto *handoff = std::get_if<IntroHandoff>(&entry);
    if (handoff && std::holds_alternative<Handoff::Graph>(*handoff))
        return std::nullopt;
    const QSizeF size = context.canvas.size;
    return PhysicsGrowth{context.canvas.seed(),
                         PhysicsMotion::row(context.symbols.mid(0, mostTiles), size,
                                            QPointF(size.width() / 2, context.canvas.seedCenterY()))};
}

// Without a growth the entry must hold a Handoff::Graph, since std::get throws otherwise;
// growthFor guarantees it. A grown row sets only tiles and opacity.
GraphFrame logicFor(const IntroEntry &entry, const std::optional<PhysicsGrowth> &growth)
{
    if (!growth)
        return std::get<Handoff::Graph>(std::get<IntroHandoff>(entry)).frame;
    GraphFrame logic;
    logic.sceneOpacity = 1;
    logic.nodes = growth->resting;
    return logic;
}

} // namespace

// The initialisers depend on each other: the growth reads m_context and the reveal reads both, so
// the members must stay declared in this order.
PhysicsMotion::PhysicsMotion(const IntroEntry &entry, IntroContext context)
    : m_context(std::move(context))
    , m_growth(growthFor(entry, m_context))
    , m_reveal(m_context.canvas.size, logicFor(entry, m_growth), platformTop(m_context))
{
}

QList<GraphNodeFrame> PhysicsMotion::row(QStringList symbols, const QSizeF &canvasSize, const QPointF &center)
{
    if (symbols.isEmpty())
        symbols = GlassIntroPage::defaultNodeSymbols();
    const double width = canvasSize.width();
    const bool compact = width < 640;
    const double a = compact ? 72 : 92, b = compact ? 46 : 56, c = compact ? 22 : 40;
    const int n = int(symbols.size());
    const double natural = a * n + c * (n - 1);
    // Shrinks the row to fit between margins of 40 but never enlarges it. Eight tiles on a canvas
    // 400 wide need 8 * 72 + 7 * 22 = 730, so k is 320 / 730, about 0.44, and tiles and gaps
    // shrink alike.
    const double k = natural > 1 ? std::min((width - 80) / natural, 1.0) : std::min(width - 80, 1.0);
    const double h = b * k;
    QList<GraphNodeFrame> tiles;
    for (int i = 0; i < n; ++i) {
        const double x = center.x() - natural * k / 2 + i * (a + c) * k;
        // Odd tiles sit 0.8 of a tile height higher, which makes the zig-zag.
        const double y = center.y() - h / 2 - (i % 2 == 1 ? 0.8 * h : 0);
        tiles.append(GraphNodeFrame{i, symbols[i], QRectF(x, y, a * k, h), 0.36 * h, 1, 1, 0.42 * h});
    }
    return tiles;
}

// Tiles start 0.05 s apart and share one duration, chosen so that the last ends at 0.75 s. With
// eight tiles the span is 0.4 s: the first runs from 0 to 0.4 and the last from 0.35 to 0.75. The
// span is positive only below 16 tiles.
QList<PhysicsGrowthNode> PhysicsGrowth::nodes(double t) const
{
    QList<PhysicsGrowthNode> grown;
    const int n = int(resting.size());
    if (n == 0)
        return grown;
    const double span = 0.75 - 0.05 * (n - 1);
    for (int i = 0; i < n; ++i) {
        const GraphNodeFrame &tile = resting[i];
        const double raw = (t - 0.05 * i) / span;
        const double p = clamp01(raw);
        const double e = smootherstep(p);
        const double w = e * tile.rect.width(), h = e * tile.rect.height();
        // The centre eases out faster than the size grows: halfway through, the tile has covered
        // 87.5 % of its way but has half its size.
        const QPointF centre = lerp(seed.center, tile.rect.center(), 1 - std::pow(1 - p, 3));
        // Uses the unclamped progress, so the symbol starts to appear at 45 % of the tile's growth
        // and is complete at 95 %.
        const double q = clamp01(2 * (raw - 0.45));
        grown.append(PhysicsGrowthNode{tile.id, tile.symbol,
                                       QRectF(centre.x() - w / 2, centre.y() - h / 2, w, h),
                                       std::min(0.5 * std::min(w, h), e * tile.cornerRadius), tile.symbolSize,
                                       smootherstep(q), 0.7 + 0.3 * smootherstep(q)});
    }
    return grown;
}

IntroFrame PhysicsMotion::grownFrame(const PhysicsGrowth &growth, double t)
{
    IntroFrame frame;
    // The seed shrinks away between 0.04 and 0.59 s, while the tiles are leaving it.
    const double s = 1 - smootherstep(clamp01((t - 0.04) / 0.55));
    if (s > 0.002)
        frame.glass.append(IntroFrame::seedPiece(growth.seed, s * growth.seed.diameter));
    for (const PhysicsGrowthNode &node : growth.nodes(t)) {
        // Written as a negation so that a NaN size is skipped too; the symbol is left out along
        // with its tile.
        if (!(node.rect.width() > 0.5 && node.rect.height() > 0.5))
            continue;
        const QString id = QString::number(node.id);
        frame.glass.append(GlassPiece{QStringLiteral("node.") + id,
                                      PathShapes::continuousRect(node.rect, node.cornerRadius), 0, 1, 0});
        frame.symbols.append(SymbolSprite{QStringLiteral("symbol.") + id, node.symbol, node.rect.center(),
                                          node.symbolSize, QFont::Medium, 0, node.symbolScale,
                                          node.symbolOpacity});
    }
    return frame;
}

// Joins the retracting wires and shrinking beads into one piece of glass, or returns nothing once
// both are gone.
std::optional<GlassPiece> PhysicsMotion::wireGlass(const PhysicsFrame &physics) const
{
    QPainterPath path;
    if (!physics.wires.isEmpty()) {
        GlassFrame glass;
        glass.wires = physics.wires;
        path =
            glass.path(HelloLayout::resting(m_context.canvas), m_context.canvas.markDimension(), m_context);
    }
    if (physics.beadDiameter / 2 > 0.25)
        for (const QPointF &bead : physics.beads) {
            const QPainterPath circle = PathShapes::circle(bead, physics.beadDiameter);
            if (path.isEmpty()) {
                path = circle;
            } else {
                // Gathered under the winding rule, the beads cover their union with the wires.
                path.setFillRule(Qt::WindingFill);
                // Under the winding rule, overlapping outlines of opposite direction would cancel
                // and leave holes, so the circle is given a set direction first.
                path.addPath(PathShapes::windingOriented(circle, false));
            }
        }
    if (path.boundingRect().isNull())
        return std::nullopt;
    return GlassPiece{QStringLiteral("main"), path, 0, 1, 0};
}

// Wires go into the frame's glass but tiles into looseGlass, and each tile keeps the "node." id it
// had while growing, because both phases number tiles by their index in the row.
IntroFrame PhysicsMotion::fallingFrame(const PhysicsFrame &physics) const
{
    IntroFrame frame;
    if (std::optional<GlassPiece> wires = wireGlass(physics))
        frame.glass.append(*wires);
    for (const PhysicsNodeFrame &node : physics.nodes) {
        const QString id = QString::number(node.id);
        const QSizeF &size = node.size;
        QTransform placed;
        // QTransform applies the later call first: the tile, built around the origin, turns about
        // its own centre and is then moved into place. Swapped, it would swing around the canvas
        // origin.
        placed.translate(node.center.x(), node.center.y());
        placed.rotateRadians(node.angle);
        const QPainterPath tile = PathShapes::continuousRect(
            QRectF(-size.width() / 2, -size.height() / 2, size.width(), size.height()), node.cornerRadius);
        frame.looseGlass.append(GlassPiece{QStringLiteral("node.") + id, placed.map(tile), 0, 1, 0});
        frame.symbols.append(SymbolSprite{QStringLiteral("symbol.") + id, node.symbol, node.center,
                                          node.symbolSize, QFont::Medium, node.angle, 1, 1});
    }
    if (physics.platformWidth > 0)
        frame.lines.append(
            LineSprite{QStringLiteral("platform"), physics.platformCenter, physics.platformWidth, 1.5, 0.55});
    for (const PhysicsParticle &particle : physics.particles)
        frame.particles.append(ParticleSprite{particle.center, particle.diameter, particle.opacity});
    return frame;
}

// The drop's clock starts at dropStart. After a growth the last pose comes at 0.75 + 0.55 + 3.4 =
// 4.7 s, the value settleTime returns; without one it comes at 3.95 s.
IntroFrame PhysicsMotion::frame(double t, const IntroInteraction &) const
{
    if (m_growth && t < 0.75)
        return grownFrame(*m_growth, std::max(t, 0.0));
    return fallingFrame(m_reveal.frame(std::max(t - dropStart(), 0.0)));
}

// Leaving during the growth clamps the drop's time to 0, so the next page receives the full-size
// tiles hanging at rest.
IntroHandoff PhysicsMotion::handoff(double t, const IntroInteraction &) const
{
    return Handoff::Fallen{m_reveal.frame(std::max(t - dropStart(), 0.0))};
}

} // namespace GlassIntroKit
