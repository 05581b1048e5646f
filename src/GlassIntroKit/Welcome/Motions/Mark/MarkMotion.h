#pragma once

#include "GlassIntroKit/Welcome/Model/IntroMotion.h"
#include "GlassIntroKit/Welcome/Motions/Mark/MarkBloom.h"
#include "GlassIntroKit/Welcome/Motions/Mark/MarkTurn.h"

#include <variant>

namespace GlassIntroKit {

// A mark page: turns the written word into the mark when it follows the greeting, blooms the mark out of
// the seed otherwise.
class MarkMotion : public IntroMotion {
public:
    using Route = std::variant<MarkTurn, MarkBloom>;

    MarkMotion(const IntroEntry &entry, IntroContext context);

    static bool continues(const IntroHandoff &handoff)
    {
        return std::holds_alternative<Handoff::Word>(handoff);
    }
    static constexpr bool arrivesEmpty = false;

    const IntroContext &context() const override { return m_context; }
    bool turns() const { return std::holds_alternative<MarkTurn>(m_route); }
    double settleTime() const override { return turns() ? 2.0 : 1.0; }
    double textTime() const override { return turns() ? 1.5 : 0.5; }
    bool absorbsSeed() const override { return !turns(); }
    IntroFrame frame(double time, const IntroInteraction &interaction) const override;
    IntroHandoff handoff(double, const IntroInteraction &) const override { return Handoff::Mark{}; }
    GlassFrame glassFrame(double time) const;

private:
    IntroContext m_context;
    Route m_route;
};

} // namespace GlassIntroKit
