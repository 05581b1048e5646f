#pragma once

#include "GlassIntroKit/Welcome/Model/IntroMotion.h"

namespace GlassIntroKit {

// The welcome's first segment: the mark where the opening left it, full size at the canvas centre. Its
// exit carries the mark to the seed, fades its detail and itself, and fades the glass seed in.
class LaunchMotion : public IntroMotion {
public:
    explicit LaunchMotion(IntroContext context)
        : m_context(std::move(context))
    {
    }
    LaunchMotion(const IntroEntry &, IntroContext context)
        : LaunchMotion(std::move(context))
    {
    }

    static bool continues(const IntroHandoff &) { return false; }
    static constexpr bool arrivesEmpty = false;

    const IntroContext &context() const override { return m_context; }
    double settleTime() const override { return 0; }
    double textTime() const override { return 0; }
    bool absorbsSeed() const override { return true; }
    double exitDuration() const override { return 1.6; }
    IntroFrame frame(double time, const IntroInteraction &interaction) const override;
    IntroHandoff handoff(double, const IntroInteraction &) const override { return Handoff::Launch{}; }
    IntroFrame exitFrame(const IntroFrame &from, double time, double progress) const override;

private:
    IntroContext m_context;
};

} // namespace GlassIntroKit
