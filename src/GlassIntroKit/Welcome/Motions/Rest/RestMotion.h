/*
 * Draws an empty frame at whatever time it is asked for and counts as settled from the start, so
 * it holds nothing but its context.
 */
#pragma once

#include "GlassIntroKit/Welcome/Model/IntroMotion.h"

namespace GlassIntroKit {

// The picture past the last page: nothing, reached by dissolving the previous picture.
class RestMotion : public IntroMotion {
public:
    explicit RestMotion(IntroContext context)
        : m_context(std::move(context))
    {
    }
    // The entry is ignored, since nothing is carried over; the signature is the one the table of
    // motion types constructs with.
    RestMotion(const IntroEntry &, IntroContext context)
        : RestMotion(std::move(context))
    {
    }

    static bool continues(const IntroHandoff &) { return false; }
    static constexpr bool arrivesEmpty = true;

    const IntroContext &context() const override { return m_context; }
    double settleTime() const override { return 0; }
    double textTime() const override { return 0; }
    bool absorbsSeed() const override { return true; }
    IntroFrame frame(double, const IntroInteraction &) const override { return IntroFrame::empty(); }

private:
    IntroContext m_context;
};

} // namespace GlassIntroKit
