/*
 * Starts the animation of the one progress value that an element's opacity, blur and offset are
 * computed from.
 */
#include "GlassIntroKit/Welcome/Text/WelcomeReveal.h"

namespace GlassIntroKit {

bool WelcomeReveal::setRevealed(bool revealed, bool reducesMotion, double now)
{
    // Stored before the early return, so blur and offset follow it even when revealed is
    // unchanged.
    m_reducesMotion = reducesMotion;
    if (revealed == m_revealed)
        return false;
    m_revealed = revealed;
    const IntroAnimation animation = reducesMotion ? IntroAnimation::easeOut(0.2)
                                     : revealed    ? IntroAnimation::spring(0.9, 1.0).delayed(revealDelay())
                                                   : IntroAnimation::easeIn(0.3);
    return m_progress.animate(revealed ? 1.0 : 0.0, now, animation);
}

} // namespace GlassIntroKit
