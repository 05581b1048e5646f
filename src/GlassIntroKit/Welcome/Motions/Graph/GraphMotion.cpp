/*
 * Plays a graph page: an orb shrinks to a bead, the bead travels to the first tile trailing a
 * wire, and tiles then open column by column as wires reach them. GraphReveal computes the plain
 * geometry for a time, and GraphMotion turns it into one glass outline, symbols and, after a scene
 * page, the fading scene. Whether the entry carries a held scene decides where the reveal's
 * timeline begins. Nothing is stored between frames, so times can be asked for in any order.
 */
#include "GlassIntroKit/Welcome/Motions/Graph/GraphMotion.h"

#include "GlassIntroKit/API/GlassIntroPage.h"
#include "GlassIntroKit/Motion/Ease.h"
#include "GlassIntroKit/Motion/Shaping.h"
#include "GlassIntroKit/Motion/UnitBezier.h"
#include "GlassIntroKit/Welcome/Model/HelloLayout.h"
#include "GlassIntroKit/Welcome/Motions/Scene/SceneReveal.h"
#include "GlassIntroKit/Welcome/Rendering/GlassFrame.h"
#include "GlassIntroKit/Welcome/Rendering/PathShapes.h"

#include <algorithm>
#include <cmath>

namespace GlassIntroKit {

namespace {

constexpr double beadSize = 16;

// How far a tile has opened: a spring released at 0 and pinned to 1 from 0.7 s on.
double opening(double m)
{
    // A time that is not finite counts as fully open.
    if (!std::isfinite(m))
        return 1;
    // Blending towards 1 removes what is left of the spring's swing, so an open tile matches its
    // layout rectangle exactly. At 0.55 s the pin is 0.5, halfway between spring and 1.
    const double pin = smootherstep(clamp01((m - 0.4) / 0.3));
    return pin + (1 - pin) * Ease::spring(m, 0.75, 0.8);
}

GraphNodeFrame tileFrame(int id, const GraphLayout::Node &node, double start, double m)
{
    const double g = opening(m);
    const double o = smootherstep(clamp01((m - 0.22) / 0.38));
    const QRectF &r = node.rect;
    const double w = r.width(), h = r.height();
    const double width = start + (w - start) * g, height = start + (h - start) * g;
    // At g = 0 the tile is a square of side start centred on the left edge's midpoint, where the
    // bead sits; at g = 1 its left edge is the layout's. The vertical centre stays put.
    const double x = r.left() - (start / 2) * (1 - g);
    const double y = r.center().y() - height / 2;
    return GraphNodeFrame{id,
                          node.symbol,
                          QRectF(x, y, width, height),
                          std::min(height / 2, std::max(0.0, start / 2 + g * (0.36 * h - start / 2))),
                          o,
                          0.7 + 0.3 * o,
                          0.42 * h};
}

QPointF rightMiddle(const QRectF &r)
{
    return QPointF(r.right(), r.center().y());
}
QPointF leftMiddle(const QRectF &r)
{
    return QPointF(r.left(), r.center().y());
}

GlassIntroGraph graphOf(const IntroContext &context)
{
    // An explicit graph wins over the symbols, and the default symbols serve only when both are
    // missing.
    if (context.graph)
        return *context.graph;
    return GlassIntroGraph::branching(context.symbols.isEmpty() ? GlassIntroPage::defaultNodeSymbols()
                                                                : context.symbols);
}

} // namespace

GraphFrame GraphReveal::frame(double t) const
{
    static const UnitBezier closeCurve(0.5, 0, 0.3, 1);
    // With a seed the timeline begins at 0.65, past the stretch in which the orb closes from
    // covering the scene. The steps below are timed on x, not t.
    const double x = seedDiameter ? t + 0.65 : t;
    GraphFrame frame;
    frame.sceneOpacity = 1;
    if (x < 1.1) {
        double d;
        if (!seedDiameter && x < 0.65) {
            // Ends at 0.6 of the lens size at x = 0.65, the value from which the other branch
            // starts, so the diameter does not jump.
            d = coverSize + closeCurve.valueAt(clamp01(x / 0.65)) * (0.6 * lensSize - coverSize);
        } else {
            const double b = seedDiameter ? *seedDiameter : 0.6 * lensSize;
            d = b + smootherstep(clamp01((x - 0.65) / 0.45)) * (beadSize - b);
        }
        frame.orbDiameter = d;
        if (!seedDiameter) {
            // Flush with the orb at first; a glass rim appears once the orb has closed a little.
            frame.lensDiameter =
                d - std::min(0.03 * d, 40.0) * smoothstep(clamp01((coverSize - d) / (0.05 * coverSize)));
            // The scene disappears in the last 0.1 s before the orb has become a bead.
            frame.sceneOpacity = 1 - smootherstep(clamp01((x - 1) / 0.1));
        }
        return frame;
    }

    // Needs at least one node: node 0 is the tile the bead travels to, and its column is taken to
    // open first.
    const QRectF first = layout.nodes[0].rect;
    const QPointF p0 = leftMiddle(first);
    const double e = 1 - std::pow(1 - clamp01((x - 1.15) / 0.4), 3);
    const QPointF bead = center + smootherstep(clamp01((x - 1.6) / 0.55)) * (p0 - center);
    if (e > 0) {
        QPainterPath lead;
        // The wire's far end runs from the bead to x = -24, beyond the left edge, so it seems to
        // enter from outside. With the bead at 400 and e = 0.5 it has reached 188.
        lead.moveTo(bead.x() + e * (-24 - bead.x()), bead.y());
        lead.lineTo(bead);
        frame.wires.append(lead);
    }
    frame.beads = {bead};
    frame.beadDiameters = {beadSize};

    QList<GraphNodeFrame> tiles;
    const double m = x - 2.2;
    if (m > 0)
        for (int i = 0; i < layout.nodes.size(); ++i)
            if (layout.nodes[i].column == 0)
                tiles.append(tileFrame(i, layout.nodes[i], i == 0 ? beadSize : 0, m));

    for (int k = 1; k < layout.columnCount; ++k) {
        // Each column follows 0.7 s after the one before: wires for column 1 start at 2.8 and its
        // tiles at 3.2, those for column 2 at 3.5 and 3.9.
        const double delta = 0.7 * (k - 1);
        const double wire = smootherstep(clamp01((x - (2.8 + delta)) / 0.45));
        if (wire <= 0)
            break; // a later column never shows before an earlier one
        const QList<GlassIntroGraph::Link> into = layout.linksInto(k);
        if (!into.isEmpty()) {
            // The beads reach full size within the first quarter of the wire's growth.
            const double b = beadSize * smootherstep(clamp01(4 * wire));
            QList<int> beaded;
            // A source with several links into this column gets one bead, not one per link.
            for (const GlassIntroGraph::Link &link : into)
                if (!beaded.contains(link.from)) {
                    beaded.append(link.from);
                    frame.beads.append(rightMiddle(layout.nodes[link.from].rect));
                    frame.beadDiameters.append(b);
                }
            for (const GlassIntroGraph::Link &link : into) {
                const QPointF s = rightMiddle(layout.nodes[link.from].rect);
                const QPointF e2 = leftMiddle(layout.nodes[link.to].rect);
                const double half = (e2.x() - s.x()) / 2;
                QPainterPath curve;
                curve.moveTo(s);
                // The control points share their end's height, so the wire leaves and arrives
                // horizontally.
                curve.cubicTo(QPointF(s.x() + half, s.y()), QPointF(e2.x() - half, e2.y()), e2);
                const QPainterPath grown = PathShapes::trimmed(curve, wire);
                if (!grown.isEmpty())
                    frame.wires.append(grown);
                // This bead rides the wire's tip, or waits at the source while the trimmed path is
                // still empty. When the wire is complete it sits where the target tile opens.
                frame.beads.append(grown.elementCount() > 0 ? grown.currentPosition() : s);
                frame.beadDiameters.append(b);
            }
        }
        const double g = x - (3.2 + delta);
        if (g > 0)
            for (int i = 0; i < layout.nodes.size(); ++i)
                if (layout.nodes[i].column == k)
                    tiles.append(tileFrame(i, layout.nodes[i], beadSize, g));
    }
    // Tiles were gathered by column; sorting gives id order, so a node's place does not depend on
    // its column.
    std::stable_sort(tiles.begin(), tiles.end(),
                     [](const GraphNodeFrame &a, const GraphNodeFrame &b) { return a.id < b.id; });
    frame.nodes = tiles;
    return frame;
}

namespace {

// The result points into the entry, or is null when the entry holds no scene handoff; it is used
// during construction only.
const Handoff::Scene *heldScene(const IntroEntry &entry)
{
    const auto *handoff = std::get_if<IntroHandoff>(&entry);
    return handoff ? std::get_if<Handoff::Scene>(handoff) : nullptr;
}

GraphReveal revealFor(const SceneReveal &scene, bool fromScene, const IntroContext &context)
{
    const QSizeF size = context.canvas.size;
    // Leaving the seed diameter empty is what makes the reveal start from the full cover.
    return GraphReveal{scene.center,
                       scene.coverSize,
                       scene.lensSize,
                       size,
                       fromScene ? std::nullopt : std::optional<double>(context.canvas.seed().diameter),
                       GraphLayout(graphOf(context), size, scene.center)};
}

} // namespace

GraphMotion::GraphMotion(const IntroEntry &entry, IntroContext context)
    : GraphMotion(heldScene(entry), std::move(context))
{
}

// The reveal reads both the context and the scene, so those members must be declared before it.
// Pose and look are copied out of the held scene.
GraphMotion::GraphMotion(const Handoff::Scene *held, IntroContext context)
    : m_context(std::move(context))
    , m_scene(m_context.canvas.size, m_context.canvas.seed().center, true)
    , m_reveal(revealFor(m_scene, held, m_context))
    , m_heldPose(held ? std::optional(ScenePose{held->yaw, held->pitch, held->lift}) : std::nullopt)
    , m_heldLook(held ? held->look : SceneLook::standard())
{
}

double GraphMotion::settleTime() const
{
    const int columns = m_reveal.layout.columnCount;
    // The last column's tiles start at 3.2 + 0.7 * (columns - 2) and take 0.7 s to open: three
    // columns end at 4.6, before the skipped time is taken off.
    const double end = columns == 1 ? 2.2 + 0.7 : 3.2 + 0.7 * (columns - 2) + 0.7;
    return end - skipped();
}

double GraphMotion::textTime() const
{
    const int columns = m_reveal.layout.columnCount;
    // With two or more columns the sum is at least 3.9, so the cap makes it 3.0; the text does not
    // wait for a long graph.
    const double text = columns == 1 ? 2.2 + 0.7 : std::min(3.2 + 0.7 * (columns - 2) + 0.7, 3.0);
    return text - skipped();
}

IntroFrame GraphMotion::frame(double t, const IntroInteraction &) const
{
    t = std::max(t, 0.0);
    const GraphFrame f = m_reveal.frame(t);
    GlassFrame glass;
    glass.orbDiameter = f.orbDiameter;
    glass.orbCenter = m_reveal.center;
    glass.wires = f.wires;
    glass.beads = f.beads;
    glass.beadDiameters = f.beadDiameters;
    // Tiles join the orb, wires and beads in one GlassFrame, so the whole graph is a single
    // outline.
    for (const GraphNodeFrame &node : f.nodes)
        glass.nodes.append(GlassFrame::Node{node.rect, node.cornerRadius});
    const QPainterPath outline =
        glass.path(HelloLayout::resting(m_context.canvas), m_context.canvas.markDimension(), m_context);

    IntroFrame frame;
    if (!outline.isEmpty())
        frame.glass.append(GlassPiece{QStringLiteral("main"), outline, 0, 1, 0});
    // After a scene page, whose own glass had faded out, the orb's glass fades in.
    frame.glassOpacity = m_heldPose ? 1 - std::pow(1 - clamp01(4 * t), 3) : 1;
    for (const GraphNodeFrame &node : f.nodes)
        frame.symbols.append(SymbolSprite{QStringLiteral("node-") + QString::number(node.id), node.symbol,
                                          node.rect.center(), node.symbolSize, QFont::Medium, 0,
                                          node.symbolScale, node.symbolOpacity});
    // The held pose stays fixed while the lens closes, so the scene continues from where the
    // previous page left it. Entries without a held scene draw none.
    if (m_heldPose && f.lensDiameter && f.sceneOpacity > 0) {
        SceneSprite scene;
        scene.lensDiameter = f.lensDiameter;
        scene.lensCenter = m_reveal.center;
        scene.cubeCenter = m_scene.centerFraction;
        scene.level = 3;
        scene.sweep = 2; // fully rendered: no sweep runs
        scene.yaw = m_heldPose->yaw;
        scene.pitch = m_heldPose->pitch;
        scene.lift = m_heldPose->lift;
        scene.opacity = f.sceneOpacity;
        scene.look = m_heldLook;
        frame.scene = scene;
    }
    return frame;
}

IntroHandoff GraphMotion::handoff(double t, const IntroInteraction &) const
{
    // Never earlier than the settle time, so the next page receives the graph with its tiles open
    // even if this page is left midway.
    return Handoff::Graph{m_reveal.frame(std::max(t, settleTime()))};
}

} // namespace GlassIntroKit
