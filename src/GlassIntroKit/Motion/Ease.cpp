/*
 * Evaluates an underdamped spring in closed form, so any time can be asked for directly, without
 * stepping through earlier ones.
 */
#include "GlassIntroKit/Motion/Ease.h"

#include "GlassIntroKit/Motion/TwoPi.h"

#include <QtGlobal>

#include <cmath>
#include <limits>

namespace GlassIntroKit {

double Ease::spring(double t, double period, double damping)
{
    Q_ASSERT(period > 0.0);
    Q_ASSERT(damping >= 0.0 && damping < 1.0);
    // Written as a negation so that a NaN time also gives 0.
    if (!(t > 0.0))
        return 0.0;
    // The cosine and sine of infinity are NaN, so the limit is returned directly.
    if (t == std::numeric_limits<double>::infinity())
        return 1.0;
    const double omega = twoPi / period;
    const double zeta = damping;
    const double omegaD = omega * std::sqrt(1.0 - zeta * zeta);
    return 1.0 - std::exp(-zeta * omega * t) *
                     (std::cos(omegaD * t) + (zeta * omega / omegaD) * std::sin(omegaD * t));
}

} // namespace GlassIntroKit
