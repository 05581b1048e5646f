#pragma once

#include "GlassIntroKit/Motion/IntroAnimation.h"

namespace GlassIntroKit {

// One animatable number: a source that answers its presented value for any clock time. A new target
// starts from the value presented at that moment.
class AnimatedValue {
public:
    explicit AnimatedValue(double value = 0.0);

    double value(double now) const;
    double target() const { return m_to; }

    // Jumps to the value with no animation.
    void set(double value);
    // Moves to the target with the animation, starting now; nothing happens when the target is unchanged.
    // Returns whether a transition started.
    bool animate(double target, double now, const IntroAnimation &animation);

    bool isAnimating(double now) const { return now < completionTime(); }
    // Clock time at which the latest transition is logically complete.
    double completionTime() const { return m_start + m_animation.completionTime(); }

private:
    double m_from;
    double m_to;
    double m_start = 0.0;
    IntroAnimation m_animation = IntroAnimation::none();
};

} // namespace GlassIntroKit
