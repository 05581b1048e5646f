/*
 * Shows the mark at rest and then hands it over to the glass seed. The resting frame ignores the
 * time, and the exit starts from the same canvas centre instead of reading the frame it is given,
 * so the two must agree on that position.
 */
#include "GlassIntroKit/Welcome/Motions/Launch/LaunchMotion.h"

#include "GlassIntroKit/Motion/Shaping.h"

#include <algorithm>

namespace GlassIntroKit {

namespace {

QPointF centreOf(const IntroCanvas &canvas)
{
    return QPointF(canvas.size.width() / 2, canvas.size.height() / 2);
}

} // namespace

IntroFrame LaunchMotion::frame(double, const IntroInteraction &) const
{
    IntroFrame frame;
    frame.mark = MarkSprite{centreOf(m_context.canvas)};
    return frame;
}

IntroFrame LaunchMotion::exitFrame(const IntroFrame &, double, double progress) const
{
    const GlassSeed seed = m_context.canvas.seed();
    IntroFrame frame;
    // The end is a separate case so that the last frame holds the plain seed piece alone, with no
    // trace of the mark.
    if (!(progress < 1)) {
        frame.glass.append(IntroFrame::seedPiece(seed, seed.diameter));
        return frame;
    }
    const double x = std::max(progress, 0.0);
    // The mark waits for the first 35 % of the exit, 0.56 of its 1.6 seconds. Its detail is gone
    // at 60 % of the trip, which is progress 0.74.
    const double f = clamp01((x - 0.35) / 0.65);
    const double detail = 1 - smootherstep(clamp01(f / 0.6));
    // The fades overlap: the seed comes in from 0.6 to 0.9 and the mark goes out from 0.7 to 1, so
    // the glass is already partly there when the mark starts to fade.
    const double markOpacity = 1 - smootherstep(clamp01((x - 0.7) / 0.3));
    const double seedOpacity = smootherstep(clamp01((x - 0.6) / 0.3));
    if (seedOpacity > 0) {
        GlassPiece piece = IntroFrame::seedPiece(seed, seed.diameter);
        piece.opacity = seedOpacity;
        frame.glass.append(piece);
    }
    if (markOpacity > 0) {
        // The body at the seed is the seed itself, so the mark keeps its size on its way there.
        const double body = m_context.canvas.bodyDiameterRatio * m_context.canvas.markDimension() - 2;
        frame.mark = MarkSprite{lerp(centreOf(m_context.canvas), seed.center, smootherstep(f)),
                                seed.diameter / std::max(body, 1.0), detail, markOpacity};
    }
    return frame;
}

} // namespace GlassIntroKit
