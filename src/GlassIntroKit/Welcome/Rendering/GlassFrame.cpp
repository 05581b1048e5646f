/*
 * Builds the outline of one glass instant by turning the frame's fields into separate filled
 * shapes and then merging them in one of two ways. A shared step gathers the shapes that are not
 * empty, each under its own fill rule. One merge turns the shapes the same way round and collects
 * them under winding fill; the other unites them with boolean operations, one after another. Both
 * start from the same list, so a change to a shape reaches both results.
 */
#include "GlassIntroKit/Welcome/Rendering/GlassFrame.h"

#include "GlassIntroKit/Motion/Shaping.h"
#include "GlassIntroKit/Welcome/Rendering/PathShapes.h"

#include <QPainterPathStroker>
#include <QTransform>

#include <algorithm>

namespace GlassIntroKit {

namespace {

QPainterPath stroked(const QPainterPath &line, double width, Qt::PenCapStyle cap, Qt::PenJoinStyle join)
{
    QPainterPathStroker stroker;
    stroker.setWidth(std::max(width, 0.0));
    stroker.setCapStyle(cap);
    stroker.setJoinStyle(join);
    stroker.setMiterLimit(10);
    return stroker.createStroke(line);
}

QPainterPath scaledAbout(const QPainterPath &path, const QPointF &centre, double scale)
{
    // The calls read backwards: points are first moved so the centre is at the origin, then
    // scaled, then moved back, which leaves the centre in place.
    QTransform t;
    t.translate(centre.x(), centre.y());
    t.scale(scale, scale);
    t.translate(-centre.x(), -centre.y());
    return t.map(path);
}

// One part of the outline, filled by its own fill rule; the mark's outline may have holes.
struct Part {
    QPainterPath path;
    bool hasHoles = false;
};

// The parts in the order the outline is built; each is a filled outline of its own.
QList<Part> parts(const GlassFrame &g, const HelloLayout &layout, double markDimension,
                  const IntroContext &context)
{
    const double d = std::max(markDimension, 0.0);
    const double m = d * context.markOutline.bodyDiameterRatio;
    const double w0 = layout.restingStrokeWidth();
    std::optional<QPainterPath> glyph;
    if (context.centerSymbol) {
        const auto found = context.outlines.constFind(*context.centerSymbol);
        if (found != context.outlines.cend())
            glyph = *found;
    }
    QList<Part> out;
    const auto add = [&](const QPainterPath &part, bool hasHoles = false) {
        if (!part.isEmpty())
            out.append(Part{part, hasHoles});
    };

    QPainterPath word;
    if (g.from < g.through) {
        // The pen starts wide and settles as the word is written: 1.24 times w0 at through 0, 1.12
        // times at 0.5, and w0 itself at 1.
        const double width = (1 + 0.24 * (1 - smootherstep(clamp01(g.through)))) * w0;
        word = stroked(layout.centerline(g.from, g.through), width, Qt::RoundCap, Qt::RoundJoin)
                   .translated(g.travel.width(), g.travel.height());
    }
    if (g.markCenter) {
        const QPointF c = *g.markCenter;
        // The body grows from the width of the word's stroke to its full diameter m: with w0 = 20,
        // m = 100 and markGrowth 0.5 it is 60 wide, a factor of 0.6. The floor keeps the scale
        // above zero, and an m of 0 never reaches the division.
        const double growth = m > 0 ? std::max((w0 + g.markGrowth * (m - w0)) / m, 0.001) : 0.001;
        const double morph = glyph ? g.morph : 0.0;
        // Two overlapping ramps: by morph 0.75 the mark has shrunk to 0.4 and closed its aperture,
        // while the symbol grows from 0.2 on. Both are in the outline until the mark is dropped at
        // 1.
        const double a = smootherstep(clamp01(morph / 0.75));
        const double b = clamp01((morph - 0.2) / 0.8);
        if (morph < 1) {
            const double s = glyph ? 1 - 0.6 * a : g.centerScale;
            const QRectF square(c.x() - d / 2, c.y() - d / 2, d, d);
            add(scaledAbout(context.markOutline.path(square, (1 - a) * g.apertureOpening,
                                                     context.markSymbolOutline()),
                            c, growth * s),
                true);
        }
        if (glyph && morph > 0.2) {
            const double scale = (0.35 + 0.65 * smootherstep(b)) * 0.92 * m * g.centerScale;
            QTransform place;
            // The symbol's outline is not recentred, so its own origin lands on the mark's centre.
            place.translate(c.x(), c.y());
            place.scale(scale, scale);
            add(place.map(*glyph), true);
        }
    }
    add(word);
    if (g.orbDiameter > 0.5) {
        // The mark's centre wins when both are set; with neither there is no orb.
        if (const auto centre = g.markCenter ? g.markCenter : g.orbCenter)
            add(PathShapes::circle(*centre, g.orbDiameter));
    }
    for (const QPainterPath &wire : g.wires)
        add(stroked(wire, 6, Qt::RoundCap, Qt::MiterJoin));
    for (qsizetype i = 0; i < g.beads.size(); ++i) {
        const double diameter = i < g.beadDiameters.size() ? g.beadDiameters[i] : 16.0;
        if (diameter > 0.1)
            add(PathShapes::circle(g.beads[i], diameter));
    }
    for (const GlassFrame::Node &node : g.nodes)
        add(PathShapes::continuousRect(node.rect, node.cornerRadius));
    return out;
}

} // namespace

QPainterPath GlassFrame::path(const HelloLayout &layout, double markDimension,
                              const IntroContext &context) const
{
    QPainterPath out;
    out.setFillRule(Qt::WindingFill);
    // With the parts turning the same way, overlaps add up and stay filled; opposite turns would
    // cancel to 0 and cut a hole.
    for (const Part &part : parts(*this, layout, markDimension, context))
        out.addPath(PathShapes::windingOriented(part.path, part.hasHoles));
    return out;
}

QPainterPath GlassFrame::unitedPath(const HelloLayout &layout, double markDimension,
                                    const IntroContext &context) const
{
    QPainterPath out;
    // Each part keeps its own fill rule: the mark's aperture is a hole only under its even-odd rule.
    for (const Part &part : parts(*this, layout, markDimension, context))
        out = out.isEmpty() ? part.path : out.united(part.path);
    return out.isEmpty() ? out : out.simplified();
}

} // namespace GlassIntroKit
