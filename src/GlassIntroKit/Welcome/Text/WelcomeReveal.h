#pragma once

#include "GlassIntroKit/Motion/AnimatedValue.h"

namespace GlassIntroKit {

// How one element of a page's texts appears and disappears: it rises into place, sharpens and fades in
// after a delay that follows its order in the block, and hides all at once. Under reduce motion it only
// fades, quickly and without delay.
class WelcomeReveal {
public:
    static constexpr double orderDelay = 0.14;
    static constexpr double hiddenBlur = 10;
    static constexpr double hiddenOffset = 16;

    WelcomeReveal(int order = 0, double delay = 0)
        : m_order(order)
        , m_delay(delay)
    {
    }

    // Returns whether anything started to move.
    bool setRevealed(bool revealed, bool reducesMotion, double now);
    bool isRevealed() const { return m_revealed; }
    // The element's way in: 0 hidden, 1 in place.
    double progress(double now) const { return m_progress.value(now); }
    bool isAnimating(double now) const { return m_progress.isAnimating(now); }
    double completionTime() const { return m_progress.completionTime(); }

    double opacity(double now) const { return progress(now); }
    double blur(double now) const { return m_reducesMotion ? 0 : hiddenBlur * (1 - progress(now)); }
    double offset(double now) const { return m_reducesMotion ? 0 : hiddenOffset * (1 - progress(now)); }
    // Seconds between being asked to reveal and starting to move.
    double revealDelay() const { return m_delay + orderDelay * m_order; }

private:
    int m_order;
    double m_delay;
    bool m_revealed = false;
    bool m_reducesMotion = false;
    AnimatedValue m_progress{0.0};
};

} // namespace GlassIntroKit
