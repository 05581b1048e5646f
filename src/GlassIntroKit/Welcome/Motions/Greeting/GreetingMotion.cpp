/*
 * Turns the plan's pen into a picture for any moment, without keeping state between frames. The
 * entry decides once which of two pictures is drawn: from the seed, a single glass piece changes
 * from disc to word; otherwise the mark sprite leads and the written glass appears behind it.
 */
#include "GlassIntroKit/Welcome/Motions/Greeting/GreetingMotion.h"

#include "GlassIntroKit/Welcome/Rendering/GlassFrame.h"
#include "GlassIntroKit/Welcome/Rendering/PathShapes.h"

#include <algorithm>

namespace GlassIntroKit {

// m_growsFromSeed must stay declared after m_context and before m_plan, because the plan's start
// is chosen from it and its canvas is read from the stored context.
GreetingMotion::GreetingMotion(const IntroEntry &entry, IntroContext context)
    : m_context(std::move(context))
    , m_growsFromSeed(std::holds_alternative<Entry::FromSeed>(entry))
    , m_plan(m_context.canvas,
             m_growsFromSeed ? GreetingPlan::Start::seed : GreetingPlan::Start::canvasCenter)
{
}

IntroFrame GreetingMotion::frame(double t, const IntroInteraction &) const
{
    const GreetingPlan::Pen pen = m_plan.pen(t);
    QPainterPath written;
    if (pen.progress > 0) {
        GlassFrame word;
        word.through = pen.progress;
        written = word.path(m_plan.layout, m_context.canvas.markDimension(), m_context);
    }
    IntroFrame frame;
    if (m_growsFromSeed) {
        // The seed disc itself is the pen until the first glass is written.
        frame.glass.append(
            GlassPiece{QStringLiteral("main"),
                       written.isEmpty() ? PathShapes::circle(pen.center, pen.diameter) : written, 0, 1, 0});
        return frame;
    }
    if (!written.isEmpty())
        frame.glass.append(GlassPiece{QStringLiteral("main"), written, 0, 1, 0});
    if (pen.opacity > 0) {
        // The plan shrinks the pen from this same diameter, so the sprite's scale starts at 1;
        // with a seed of 100 and a pen of 25 it is 0.25.
        const double body = std::max(m_context.canvas.seed().diameter, 1.0);
        frame.mark = MarkSprite{pen.center, pen.diameter / body, pen.detail, pen.opacity, std::nullopt, 0, 1};
    }
    return frame;
}

} // namespace GlassIntroKit
