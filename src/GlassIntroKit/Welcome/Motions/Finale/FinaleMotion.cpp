/*
 * Turns the numbers that FinaleReveal computes for a moment into drawable pieces. Each visible
 * word becomes loose glass with its own blur and opacity, the glass mark becomes the main glass
 * piece, and the coloured mark becomes a sprite at the same centre. All timing stays in the
 * reveal, so this class holds no animation state.
 */
#include "GlassIntroKit/Welcome/Motions/Finale/FinaleMotion.h"

#include "GlassIntroKit/Motion/Shaping.h"
#include "GlassIntroKit/Welcome/Model/HelloLayout.h"
#include "GlassIntroKit/Welcome/Rendering/GlassFrame.h"

namespace GlassIntroKit {

FinaleMotion::FinaleMotion(const IntroEntry &, IntroContext context)
    : m_context(std::move(context))
    , m_reveal(m_context.canvas.size, m_context.words)
{
}

// The interaction is ignored: the finale depends on time alone.
IntroFrame FinaleMotion::frame(double t, const IntroInteraction &) const
{
    const FinaleFrame f = m_reveal.frame(t);
    IntroFrame frame;
    for (const FinaleWordFrame &word : f.words)
        frame.looseGlass.append(
            GlassPiece{QStringLiteral("word.%1").arg(word.id), word.path, word.blur, word.opacity, 0.12});
    // No main glass piece exists until the mark's spring has left 0.
    if (f.glassMarkGrowth > 0) {
        GlassFrame g;
        g.markCenter = m_reveal.center();
        g.markGrowth = f.glassMarkGrowth;
        g.apertureOpening = 1;
        const IntroCanvas &canvas = m_context.canvas;
        frame.glass.append(GlassPiece{QStringLiteral("main"),
                                      g.path(HelloLayout::resting(canvas), canvas.markDimension(), m_context),
                                      0, 1, 0});
    }
    frame.glassOpacity = f.glassMarkOpacity;
    if (f.colour > 0) {
        MarkSprite mark;
        mark.center = m_reveal.center();
        // The sprite is fully opaque once colour reaches 0.2, so most of the colour change plays
        // on a solid mark; at colour 0.1 the opacity is 0.5.
        mark.opacity = smootherstep(clamp01(f.colour / 0.2));
        mark.colour = f.colour;
        mark.glow = f.glow;
        mark.swell = f.swell;
        frame.mark = mark;
    }
    return frame;
}

} // namespace GlassIntroKit
