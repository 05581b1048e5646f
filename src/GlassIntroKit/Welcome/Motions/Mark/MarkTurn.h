#pragma once

#include "GlassIntroKit/Welcome/Model/HelloLayout.h"
#include "GlassIntroKit/Welcome/Rendering/GlassFrame.h"

namespace GlassIntroKit {

// The mark page after the written word: the word is erased into its end point, what remains travels to the
// seed and the mark grows there on a spring and opens its aperture.
struct MarkTurn {
    HelloLayout layout;
    QPointF destination;

    explicit MarkTurn(const IntroCanvas &canvas);
    GlassFrame glassFrame(double time) const;
    // The mark's growth: 0 until 1.1 s, a spring from there, blended to exactly 1 at 2.0 s.
    static double growth(double time);
};

} // namespace GlassIntroKit
