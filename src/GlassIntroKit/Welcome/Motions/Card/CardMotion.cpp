/*
 * Draws a card page as a pure function of local time: one spring value drives both the pane's
 * rectangle and its corner radius, while a separate, later ramp fades and scales the page content
 * in on the same rectangle.
 */
#include "GlassIntroKit/Welcome/Motions/Card/CardMotion.h"

#include "GlassIntroKit/Motion/Ease.h"
#include "GlassIntroKit/Motion/Shaping.h"
#include "GlassIntroKit/Welcome/Rendering/PathShapes.h"

#include <algorithm>

namespace GlassIntroKit {

// The layout reads m_context, so m_context has to stay declared before m_layout.
CardMotion::CardMotion(const IntroEntry &, IntroContext context)
    : m_context(std::move(context))
    , m_layout(CardLayout::of(m_context.canvas, m_context.textTop))
{
}

IntroFrame CardMotion::frame(double t, const IntroInteraction &) const
{
    const GlassSeed seed = m_context.canvas.seed();
    const double p = Ease::spring(t, 0.8, 0.85);
    const QRectF r = m_layout.rectFrom(seed, p);
    const double r0 = seed.diameter * 0.5;
    // At p = 0 this is half the seed's diameter, which makes the pane a circle; at p = 1 it is 28.
    // The caps keep it between 0 and half the shorter side when the spring overshoots.
    const double radius = std::max(std::min(std::min(r.width(), r.height()) * 0.5, r0 + p * (28 - r0)), 0.0);
    // The content waits until 0.45 s and is fully in at 0.95 s, before the settle time of 1.2 s.
    const double s = smootherstep(clamp01((t - 0.45) * 2));

    IntroFrame frame;
    frame.glass.append(GlassPiece{QStringLiteral("card"), PathShapes::roundedRect(r, radius), 0, 1, 0});
    frame.card = CardSprite{m_context.page, r, s, 0.96 + 0.04 * s};
    return frame;
}

} // namespace GlassIntroKit
