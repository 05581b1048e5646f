/*
 * Turns a page time into glass: one main piece that changes from the mark to the centre symbol,
 * plus the scatter's bubbles. A lead comes first when the mark must regrow from the seed, and the
 * morph and the bubbles run on a second clock that starts when the lead ends. Frames depend on the
 * time and on what the constructor stored, so they can be asked for in any order.
 */
#include "GlassIntroKit/Welcome/Motions/Symbols/SymbolsMotion.h"

#include "GlassIntroKit/Motion/Shaping.h"

#include <algorithm>

namespace GlassIntroKit {

namespace {

bool followsMark(const IntroEntry &entry)
{
    const auto *handoff = std::get_if<IntroHandoff>(&entry);
    return handoff && std::holds_alternative<Handoff::Mark>(*handoff);
}

} // namespace

// The context is moved into its member first, so the scatter and the layout must read m_context;
// this relies on m_context being declared before them.
SymbolsMotion::SymbolsMotion(const IntroEntry &entry, IntroContext context)
    : m_context(std::move(context))
    , m_scatter(
          SymbolScatter::around(m_context.canvas.seed().center, m_context.canvas.size, m_context.symbols))
    , m_layout(HelloLayout::resting(m_context.canvas))
    , m_lead(followsMark(entry) ? 0 : 0.8)
{
}

bool SymbolsMotion::hasCenterGlyph() const
{
    // A centre symbol without an outline counts as none; otherwise glassFrame would shrink the
    // mark's body away with no glyph to take its place.
    return m_context.centerSymbol && m_context.outlines.contains(*m_context.centerSymbol);
}

double SymbolsMotion::markGrowth(double t) const
{
    // Besides skipping the regrowth, this keeps the division by the lead below from dividing by
    // zero.
    if (m_lead <= 0)
        return 1;
    // The mark starts as large as the seed, in the measure where 0 is a pen point and 1 the full body.
    const IntroCanvas &canvas = m_context.canvas;
    const double point = m_layout.restingStrokeWidth();
    const double span = canvas.bodyDiameterRatio * canvas.markDimension() - point;
    const double seed = canvas.seed().diameter - point;
    // With a pen point of 10, a body of 110 and a seed of 30, the start is 20 / 100 = 0.2, and
    // halfway through the lead the growth is 0.6.
    const double start = clamp01(span <= 1 ? seed : seed / span);
    return start + smootherstep(clamp01(t / m_lead)) * (1 - start);
}

GlassFrame SymbolsMotion::glassFrame(double t) const
{
    const double x = std::max(t - m_lead, 0.0);
    GlassFrame g;
    g.markCenter = m_context.canvas.seed().center;
    g.markGrowth = markGrowth(t);
    // The opening waits for the first quarter of the lead: with 0.8 s it runs from 0.2 s to 0.8 s.
    g.apertureOpening = m_lead > 0 ? smootherstep(clamp01((t - 0.25 * m_lead) / (0.75 * m_lead))) : 1;
    g.morph = smootherstep(clamp01(x / 0.9));
    g.centerScale = 1 - 0.45 * smootherstep(clamp01((x - 1) / 1.4));
    if (hasCenterGlyph()) {
        g.centerScale *= SymbolScatter::glyphEmergence(x);
        g.markGrowth *= SymbolScatter::bodyRemaining(x);
    }
    return g;
}

IntroFrame SymbolsMotion::frame(double t, const IntroInteraction &) const
{
    IntroFrame frame;
    frame.glass.append(GlassPiece{QStringLiteral("main"),
                                  glassFrame(t).path(m_layout, m_context.canvas.markDimension(), m_context),
                                  0, 1, 0});
    for (const ScatterBubbleFrame &bubble : m_scatter.bubblesAt(std::max(t - m_lead, 0.0)))
        frame.glass.append(GlassPiece{QStringLiteral("bubble.") + QString::number(bubble.id),
                                      bubble.path(m_context.outlines), bubble.blur, 1, 0});
    return frame;
}

} // namespace GlassIntroKit
