/*
 * Allocates the shared status on first use and leaves it allocated, so code running during
 * shutdown can still read it.
 */
#include "GlassIntroKit/Launch/LaunchProcessState.h"

namespace GlassIntroKit {

LaunchProcessState &LaunchProcessState::shared()
{
    static LaunchProcessState *state = new LaunchProcessState;
    return *state;
}

} // namespace GlassIntroKit
