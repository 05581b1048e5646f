/*
 * Computes a number in transition on demand from its start value, target, start time and
 * animation, so no per-frame update is needed.
 */
#include "GlassIntroKit/Motion/AnimatedValue.h"

namespace GlassIntroKit {

AnimatedValue::AnimatedValue(double value)
    : m_from(value)
    , m_to(value)
{
}

double AnimatedValue::value(double now) const
{
    if (m_from == m_to)
        return m_to;
    const double progress = m_animation.progress(now - m_start);
    if (progress == 1.0)
        return m_to;
    return m_from + (m_to - m_from) * progress;
}

void AnimatedValue::set(double value)
{
    m_from = value;
    m_to = value;
    m_start = 0.0;
    m_animation = IntroAnimation::none();
}

bool AnimatedValue::animate(double target, double now, const IntroAnimation &animation)
{
    if (target == m_to)
        return false;
    if (animation.kind() == IntroAnimation::Kind::none) {
        set(target);
        return true;
    }
    // Must come first, as value() reads the fields replaced below: turning back at 4 on the way
    // from 0 to 10 starts from 4.
    m_from = value(now);
    m_to = target;
    m_start = now;
    m_animation = animation;
    return true;
}

} // namespace GlassIntroKit
