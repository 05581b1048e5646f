#pragma once

#include "GlassIntroKit/Welcome/Model/IntroMotion.h"
#include "GlassIntroKit/Welcome/Motions/Finale/FinaleReveal.h"

namespace GlassIntroKit {

// The welcome's close: the finale words in glass, then the glass mark and the coloured mark over it.
class FinaleMotion : public IntroMotion {
public:
    FinaleMotion(const IntroEntry &entry, IntroContext context);

    static bool continues(const IntroHandoff &) { return true; }
    static constexpr bool arrivesEmpty = false;

    const IntroContext &context() const override { return m_context; }
    const FinaleReveal &reveal() const { return m_reveal; }
    double settleTime() const override { return m_reveal.end(); }
    double textTime() const override { return 0; }
    IntroFrame frame(double time, const IntroInteraction &interaction) const override;
    IntroHandoff handoff(double, const IntroInteraction &) const override { return Handoff::Launch{}; }

private:
    IntroContext m_context;
    FinaleReveal m_reveal;
};

} // namespace GlassIntroKit
