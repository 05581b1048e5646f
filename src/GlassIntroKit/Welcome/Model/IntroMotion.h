#pragma once

#include "GlassIntroKit/Welcome/Model/IntroCanvas.h"
#include "GlassIntroKit/Welcome/Model/IntroHandoff.h"
#include "GlassIntroKit/Welcome/Rendering/IntroFrame.h"

namespace GlassIntroKit {

// A page's motion: an immutable value that answers every question as a pure function of its stored values
// and a local time (seconds since its start), so the player may ask in any order. The defaults here are the
// answers most motions keep.
class IntroMotion {
public:
    virtual ~IntroMotion() = default;

    virtual const IntroContext &context() const = 0;
    // When the picture is at rest, and when the page's texts may appear.
    virtual double settleTime() const = 0;
    virtual double textTime() const = 0;
    // The picture keeps changing after it settles.
    virtual bool isLive() const { return false; }
    // The page takes the drag gesture.
    virtual bool isInteractive() const { return false; }
    // The motion draws its own growth out of the seed when it enters from it.
    virtual bool absorbsSeed() const { return false; }
    // Seconds of the exit when the next page does not carry on.
    virtual double exitDuration() const { return 0.9; }

    virtual IntroFrame frame(double time, const IntroInteraction &interaction) const = 0;
    virtual IntroHandoff handoff(double, const IntroInteraction &) const { return Handoff::Other{}; }
    // The frame during the exit: by default the picture collapses into its canvas's seed.
    virtual IntroFrame exitFrame(const IntroFrame &from, double, double progress) const
    {
        const IntroCanvas &canvas = context().canvas;
        return from.collapsed(canvas.seed(), progress, canvas);
    }
};

} // namespace GlassIntroKit
