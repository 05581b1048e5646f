#pragma once

#include <QPointF>
#include <QSizeF>

#include <optional>

namespace GlassIntroKit {

class UnitBezier;

// The reveal's state at one instant: the lens, the rendering stage shown and the running sweep line.
struct SceneRevealFrame {
    // No sweep is running.
    static constexpr float noSweep = 2;

    std::optional<double> lensDiameter;
    float level = 3;       // 1, 2 or 3; while a sweep runs, the stage being swept in
    float sweep = noSweep; // the sweep line as a fraction of the canvas width
    bool operator==(const SceneRevealFrame &) const = default;
};

// How a scene page's picture opens: a glass orb springs up out of the seed (or out of nothing) to a lens,
// widens until the lens covers the canvas, and then, when asked, the shape's rendering is swept in stage
// by stage. All times here are on the reveal's own clock, which starts 1.25 s before the orb grows.
struct SceneReveal {
    QPointF center;
    QPointF centerFraction;
    double lensSize; // the lens at rest before it opens
    double coverSize;
    bool revealsRendering;

    SceneReveal(const QSizeF &canvasSize, const QPointF &center, bool revealsRendering);

    // When the orb begins to grow, when it starts widening and when it is gone.
    static constexpr double growStart = 1.25;
    static constexpr double widenStart = 2.41;
    static constexpr double orbEnd = 3.41;

    static const UnitBezier &expandCurve();
    static const UnitBezier &sweepCurve();

    // The glass orb's diameter: a spring from the start diameter to the lens, then the widening to the
    // cover; 0 before the growth and once the orb glass has gone.
    double orbDiameter(double tau, double startDiameter) const;
    SceneRevealFrame scene(double tau, double orbStartDiameter) const;
    // The time on the previous symbols page's own timeline that a gathering replays: from 4.4 backwards to
    // 1.2, reached as the orb begins to grow.
    static double nativeTime(double tau);

private:
    // How far the orb has widened towards the cover, 0...1.
    static double widening(double tau);
};

} // namespace GlassIntroKit
