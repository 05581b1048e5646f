#pragma once

#include "GlassIntroKit/Welcome/Model/IntroMotion.h"
#include "GlassIntroKit/Welcome/Motions/Card/CardLayout.h"

namespace GlassIntroKit {

// A card page: one glass pane springs out of the seed into a rounded card, and the host's own view fades
// in on it.
class CardMotion : public IntroMotion {
public:
    CardMotion(const IntroEntry &entry, IntroContext context);

    static bool continues(const IntroHandoff &) { return false; }
    static constexpr bool arrivesEmpty = false;

    const IntroContext &context() const override { return m_context; }
    const CardLayout &layout() const { return m_layout; }
    double settleTime() const override { return 1.2; }
    double textTime() const override { return 0.6; }
    bool absorbsSeed() const override { return true; }
    IntroFrame frame(double time, const IntroInteraction &interaction) const override;

private:
    IntroContext m_context;
    CardLayout m_layout;
};

} // namespace GlassIntroKit
