/*
 * Holds the ordered steps that turn a default stage record into the finished logo. Each step
 * changes one field, so the steps must be applied in order to one record; after the last, it
 * equals the settled state of a phase past construction but before handoffApproach.
 */
#include "GlassIntroKit/Launch/OpeningTimeline.h"

namespace GlassIntroKit {

const QList<OpeningTimeline::Step> &OpeningTimeline::construction()
{
    using P = OpeningStageProperties;
    // Delays add up while animations overlap: the circle scales from 1.0 + 0.2 = 1.2 seconds,
    // though the first curve runs until 1.8.
    static const QList<Step> steps{
        {1.0, IntroAnimation::timingCurve(0.2, 0, 0, 1, 0.8), [](P &p) { p.animateMainCircle = true; }},
        {0.2, IntroAnimation::spring(0.45, 0.55), [](P &p) { p.circleScale = 1; }},
        {0.28, IntroAnimation::spring(0.56, 0.7), [](P &p) { p.circleOffset = 50; }},
        {0.11, IntroAnimation::spring(0.5, 0.7), [](P &p) { p.circleSize = 5; }},
        {0.25, IntroAnimation::spring(0.5, 1.0), [](P &p) { p.positionCircles = true; }},
        {0.6, IntroAnimation::timingCurve(0.4, 0.1, 0.2, 1, 0.9), [](P &p) { p.animateStrokes = true; }},
        {0.28, IntroAnimation::timingCurve(0.4, 0.1, 0.2, 1, 0.6), [](P &p) { p.animateGridLines = true; }},
        {0.15, IntroAnimation::timingCurve(0.4, 0.1, 0.2, 1, 0.55),
         [](P &p) { p.animateDiagonalLines = true; }},
        {0.35, IntroAnimation::timingCurve(0.3, 0, 0.15, 1, 0.55), [](P &p) { p.whitensStage = true; }},
        {0.62, IntroAnimation::timingCurve(0.6, 0, 0.2, 1, 0.85), [](P &p) { p.convertToLogo = true; }},
    };
    return steps;
}

} // namespace GlassIntroKit
