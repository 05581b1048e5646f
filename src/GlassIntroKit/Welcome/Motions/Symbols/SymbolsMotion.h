#pragma once

#include "GlassIntroKit/Welcome/Model/HelloLayout.h"
#include "GlassIntroKit/Welcome/Model/IntroMotion.h"
#include "GlassIntroKit/Welcome/Motions/Symbols/SymbolScatter.h"
#include "GlassIntroKit/Welcome/Rendering/GlassFrame.h"

namespace GlassIntroKit {

// A symbols page: the mark's glass (regrown from the seed first unless the mark page came just before)
// morphs towards the centre symbol while the page's symbols burst out of it as glass bubbles.
class SymbolsMotion : public IntroMotion {
public:
    SymbolsMotion(const IntroEntry &entry, IntroContext context);

    static bool continues(const IntroHandoff &handoff)
    {
        return std::holds_alternative<Handoff::Mark>(handoff);
    }
    static constexpr bool arrivesEmpty = false;

    const IntroContext &context() const override { return m_context; }
    double settleTime() const override { return m_lead + 4.4; }
    double textTime() const override { return m_lead + 1.9; }
    bool absorbsSeed() const override { return true; }
    IntroFrame frame(double time, const IntroInteraction &interaction) const override;
    IntroHandoff handoff(double, const IntroInteraction &) const override
    {
        return Handoff::Symbols{m_context.symbols, m_context.centerSymbol};
    }

    // The mark's glass at a time of the page.
    GlassFrame glassFrame(double time) const;
    const SymbolScatter &scatter() const { return m_scatter; }
    // Seconds given to regrowing the mark out of the seed before anything else moves.
    double lead() const { return m_lead; }

private:
    double markGrowth(double time) const;
    bool hasCenterGlyph() const;

    IntroContext m_context;
    SymbolScatter m_scatter;
    HelloLayout m_layout;
    double m_lead;
};

} // namespace GlassIntroKit
