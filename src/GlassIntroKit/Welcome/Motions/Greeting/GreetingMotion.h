#pragma once

#include "GlassIntroKit/Welcome/Model/IntroMotion.h"
#include "GlassIntroKit/Welcome/Motions/Greeting/GreetingPlan.h"

namespace GlassIntroKit {

// A greeting page: the mark left by the launch (or the seed of an earlier page) becomes a pen that writes
// the word in glass, then fades while the written glass stays.
class GreetingMotion : public IntroMotion {
public:
    GreetingMotion(const IntroEntry &entry, IntroContext context);

    static bool continues(const IntroHandoff &handoff)
    {
        return std::holds_alternative<Handoff::Launch>(handoff);
    }
    static constexpr bool arrivesEmpty = false;

    const IntroContext &context() const override { return m_context; }
    const GreetingPlan &plan() const { return m_plan; }
    bool growsFromSeed() const { return m_growsFromSeed; }
    double settleTime() const override { return m_plan.settleTime(); }
    // The texts come once 72 % of the writing is done.
    double textTime() const override { return m_plan.shrinkStart + 3.454; }
    bool absorbsSeed() const override { return m_growsFromSeed; }
    IntroFrame frame(double time, const IntroInteraction &interaction) const override;
    IntroHandoff handoff(double, const IntroInteraction &) const override { return Handoff::Word{}; }

private:
    IntroContext m_context;
    bool m_growsFromSeed;
    GreetingPlan m_plan;
};

} // namespace GlassIntroKit
