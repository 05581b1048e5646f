/*
 * Computes the glass of a mark growing from the seed's diameter to its full one, with a swell laid
 * over the growth and the aperture opening meanwhile.
 */
#include "GlassIntroKit/Welcome/Motions/Mark/MarkBloom.h"

#include "GlassIntroKit/Motion/Shaping.h"
#include "GlassIntroKit/Motion/TwoPi.h"

#include <algorithm>
#include <cmath>

namespace GlassIntroKit {

MarkBloom::MarkBloom(const IntroCanvas &canvas)
    : layout(HelloLayout::resting(canvas))
    , center(canvas.seed().center)
    , seedDiameter(canvas.seed().diameter)
    , fullDiameter(canvas.bodyDiameterRatio * canvas.markDimension())
    , pointDiameter(layout.restingStrokeWidth())
{
}

GlassFrame MarkBloom::glassFrame(double t) const
{
    // The squared sine is zero at both ends, so the swell joins without a jump; halfway, at 0.5,
    // it adds 4.5 %.
    const double b = (t - 0.15) / 0.7;
    double k = 1;
    if (b > 0 && b < 1) {
        const double s = std::sin(pi * b);
        k = 1 + (1 - b) * s * s * 1.8 * 0.05;
    }
    const double grown = seedDiameter + smootherstep(clamp01(t / 0.45)) * (fullDiameter - seedDiameter);
    GlassFrame g;
    g.markCenter = center;
    // Growth counts from the stroke's width, not from zero. With a point of 20, a seed of 60 and a
    // full size of 220 it starts at 0.2 and ends at 1, passing 1 during the swell.
    g.markGrowth = (k * grown - pointDiameter) / std::max(fullDiameter - pointDiameter, 1.0);
    g.apertureOpening = smoothstep(clamp01((t - 0.15) / 0.45));
    return g;
}

} // namespace GlassIntroKit
