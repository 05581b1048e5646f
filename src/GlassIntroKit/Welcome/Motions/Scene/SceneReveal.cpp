#include "GlassIntroKit/Welcome/Motions/Scene/SceneReveal.h"

#include "GlassIntroKit/Motion/Ease.h"
#include "GlassIntroKit/Motion/Shaping.h"
#include "GlassIntroKit/Motion/UnitBezier.h"
#include "GlassIntroKit/Welcome/Model/IntroCanvas.h"

#include <algorithm>

namespace GlassIntroKit {

SceneReveal::SceneReveal(const QSizeF &canvasSize, const QPointF &c, bool reveals)
    : center(c)
    , revealsRendering(reveals)
{
    const double w = canvasSize.width(), h = canvasSize.height();
    // A canvas of a point or less has no meaningful fraction: the centre is taken as is.
    centerFraction = QPointF(c.x() / (w > 1 ? w : 1), c.y() / (h > 1 ? h : 1));
    lensSize = (w < 640 ? 0.58 : 0.42) * std::min(w, h);
    coverSize = IntroCanvas{canvasSize, 0, std::nullopt}.coveringDiameter(c);
}

const UnitBezier &SceneReveal::expandCurve()
{
    static const UnitBezier curve(0.55, 0, 0.25, 1);
    return curve;
}

const UnitBezier &SceneReveal::sweepCurve()
{
    static const UnitBezier curve(0.45, 0, 0.4, 1);
    return curve;
}

double SceneReveal::widening(double tau)
{
    return tau > widenStart ? expandCurve().valueAt(std::min((tau - widenStart) / 0.9, 1.0)) : 0.0;
}

double SceneReveal::orbDiameter(double tau, double d0) const
{
    if (tau < growStart || tau >= orbEnd)
        return 0;
    const double d = d0 + Ease::spring(tau - growStart, 0.8, 0.72) * (lensSize - d0);
    return d + widening(tau) * (coverSize - d);
}

SceneRevealFrame SceneReveal::scene(double tau, double d0) const
{
    SceneRevealFrame frame;
    // The lens sits just inside the orb's glass rim until the orb widens, then grows to the orb's full size.
    frame.lensDiameter = tau >= orbEnd ? coverSize : orbDiameter(tau, d0) * (0.97 + 0.03 * widening(tau));
    if (!revealsRendering)
        return frame;
    for (int k = 0; k < 2; ++k) {
        const double h = 3.71 + 1.6 * k;
        if (tau < h) {
            frame.level = float(1 + k);
            return frame;
        }
        if (tau < h + 1.1) {
            frame.level = float(2 + k);
            // From just left of the canvas to just right of it, so the line enters and leaves it fully.
            frame.sweep = float(1.04 * sweepCurve().valueAt((tau - h) / 1.1) - 0.02);
            return frame;
        }
    }
    return frame;
}

double SceneReveal::nativeTime(double tau)
{
    return std::max(4.2 - 2.4 * tau, 1.2) + (4.2 - 4.0) * (1 - smootherstep(clamp01(tau / 0.4)));
}

} // namespace GlassIntroKit
