/*
 * Builds the state a phase rests in by layering: background keeps the defaults, construction adds
 * the finished drawing, and the remaining phases add whitening and the logo.
 */
#include "GlassIntroKit/Launch/OpeningStageProperties.h"

namespace GlassIntroKit {

OpeningStageProperties OpeningStageProperties::settled(LaunchPresentationPhase phase)
{
    OpeningStageProperties p;
    if (phase == LaunchPresentationPhase::background)
        return p;
    p.animateMainCircle = true;
    p.circleSize = 5;
    p.circleOffset = 50;
    p.circleScale = 1;
    p.positionCircles = true;
    p.animateStrokes = true;
    p.animateGridLines = true;
    p.animateDiagonalLines = true;
    if (phase == LaunchPresentationPhase::construction)
        return p;
    p.whitensStage = true;
    p.convertToLogo = true;
    // Compares enumerator order, so the mark dissolves from handoffApproach onwards.
    p.dissolvesMark = int(phase) >= int(LaunchPresentationPhase::handoffApproach);
    return p;
}

} // namespace GlassIntroKit
