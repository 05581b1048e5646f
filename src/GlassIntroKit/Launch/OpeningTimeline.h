#pragma once

#include "GlassIntroKit/Launch/OpeningStageProperties.h"
#include "GlassIntroKit/Motion/IntroAnimation.h"

#include <QList>

#include <functional>

namespace GlassIntroKit {

// The keyframes that build the mark out of the construction drawing.
struct OpeningTimeline {
    struct Step {
        double delay; // seconds after the previous step was applied
        IntroAnimation animation;
        std::function<void(OpeningStageProperties &)> change;
    };

    static const QList<Step> &construction();
};

} // namespace GlassIntroKit
