#pragma once

#include "GlassIntroKit/Launch/LaunchPresentationPhase.h"

namespace GlassIntroKit {

// The state of the opening construction; the stage draws whatever state this is in.
struct OpeningStageProperties {
    bool animateMainCircle = false;
    double circleSize = 50;
    double circleOffset = 0;
    double circleScale = 0;
    bool positionCircles = false;
    bool animateStrokes = false;
    bool animateGridLines = false;
    bool animateDiagonalLines = false;
    bool whitensStage = false;
    bool convertToLogo = false;
    bool dissolvesMark = false;

    // The resting value of the construction once every step of the phase has been applied.
    static OpeningStageProperties settled(LaunchPresentationPhase phase);

    bool operator==(const OpeningStageProperties &) const = default;
};

} // namespace GlassIntroKit
