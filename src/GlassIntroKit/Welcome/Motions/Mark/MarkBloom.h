#pragma once

#include "GlassIntroKit/Welcome/Model/HelloLayout.h"
#include "GlassIntroKit/Welcome/Rendering/GlassFrame.h"

namespace GlassIntroKit {

// The mark page in every other case: the mark's glass grows out of the seed with a short swell and opens
// its aperture.
struct MarkBloom {
    HelloLayout layout;
    QPointF center;
    double seedDiameter;
    double fullDiameter;
    double pointDiameter;

    explicit MarkBloom(const IntroCanvas &canvas);
    GlassFrame glassFrame(double time) const;
};

} // namespace GlassIntroKit
