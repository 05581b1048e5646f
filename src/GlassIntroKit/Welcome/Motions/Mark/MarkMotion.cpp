/*
 * Chooses a route once, from the entry, and lets it supply the glass for each moment; frame then
 * draws that glass with the route's own layout. Both routes are reached through std::visit, so a
 * further one needs a glassFrame method and a layout member too.
 */
#include "GlassIntroKit/Welcome/Motions/Mark/MarkMotion.h"

namespace GlassIntroKit {

namespace {

MarkMotion::Route routeFor(const IntroEntry &entry, const IntroCanvas &canvas)
{
    const auto *handoff = std::get_if<IntroHandoff>(&entry);
    if (handoff && std::holds_alternative<Handoff::Word>(*handoff))
        return MarkTurn(canvas);
    return MarkBloom(canvas);
}

} // namespace

MarkMotion::MarkMotion(const IntroEntry &entry, IntroContext context)
    : m_context(std::move(context))
    , m_route(routeFor(entry, m_context.canvas))
{
}

GlassFrame MarkMotion::glassFrame(double t) const
{
    return std::visit([t](const auto &route) { return route.glassFrame(t); }, m_route);
}

IntroFrame MarkMotion::frame(double t, const IntroInteraction &) const
{
    // The explicit return type keeps this a reference to the layout inside m_route; without it the
    // lambda would return a copy.
    const HelloLayout &layout =
        std::visit([](const auto &route) -> const HelloLayout & { return route.layout; }, m_route);
    IntroFrame frame;
    frame.glass.append(GlassPiece{QStringLiteral("main"),
                                  glassFrame(t).path(layout, m_context.canvas.markDimension(), m_context), 0,
                                  1, 0});
    return frame;
}

} // namespace GlassIntroKit
