/*
 * Maps a phase and the reduced-motion setting to the look and behaviour of the host, the cover,
 * the glass and the bars. The functions keep no state, and most compare raw values, so they depend
 * on the enumerators staying in their order.
 */
#include "GlassIntroKit/Launch/LaunchPresentationPhase.h"

namespace GlassIntroKit {

std::optional<LaunchPresentationPhase> launchPresentationPhaseFromRaw(int raw)
{
    // The upper bound is the value of complete and has to move with the enum, or the cast would
    // accept or refuse the wrong numbers.
    if (raw < 0 || raw > 6)
        return std::nullopt;
    return LaunchPresentationPhase(raw);
}

const char *toString(LaunchPresentationPhase phase)
{
    switch (phase) {
    case LaunchPresentationPhase::background:
        return "background";
    case LaunchPresentationPhase::construction:
        return "construction";
    case LaunchPresentationPhase::logo:
        return "logo";
    case LaunchPresentationPhase::settling:
        return "settling";
    case LaunchPresentationPhase::handoffApproach:
        return "handoffApproach";
    case LaunchPresentationPhase::handoff:
        return "handoff";
    case LaunchPresentationPhase::complete:
        return "complete";
    }
    return "";
}

std::optional<LaunchSequenceMode> launchSequenceModeFromRaw(int raw)
{
    if (raw < 0 || raw > 1)
        return std::nullopt;
    return LaunchSequenceMode(raw);
}

static int raw(LaunchPresentationPhase phase)
{
    return int(phase);
}

double LaunchWorkspacePresentation::frostedGlassOpacity() const
{
    if (reducesMotion)
        return 0.0;
    return phase == LaunchPresentationPhase::logo || phase == LaunchPresentationPhase::settling ? 1.0 : 0.0;
}

double LaunchWorkspacePresentation::coverOpacity() const
{
    return raw(phase) <= raw(LaunchPresentationPhase::construction) ? 1.0 : 0.0;
}

double LaunchWorkspacePresentation::hostOpacity() const
{
    // Reduced motion has no cover to hide behind, so the host itself is held back, and just in the
    // first phase.
    if (reducesMotion)
        return phase == LaunchPresentationPhase::background ? 0.0 : 1.0;
    return raw(phase) <= raw(LaunchPresentationPhase::construction) ? 0.0 : 1.0;
}

double LaunchWorkspacePresentation::hostBlur() const
{
    return reducesMotion && phase == LaunchPresentationPhase::background ? 4.0 : 0.0;
}

bool LaunchWorkspacePresentation::hostHiddenFromAccessibility() const
{
    return !reducesMotion && phase != LaunchPresentationPhase::complete;
}

bool LaunchWorkspacePresentation::windowChromeHidden() const
{
    // Normally the bars are hidden in phases 0 to 2 and return at settling (3); under reduced
    // motion they stay away through 4 and return at handoff (5).
    return raw(phase) <
           (reducesMotion ? raw(LaunchPresentationPhase::handoff) : raw(LaunchPresentationPhase::settling));
}

bool LaunchWorkspacePresentation::isRevealed() const
{
    // Under reduced motion clicks reach the host from handoff (5) on, otherwise not before
    // complete (6).
    if (reducesMotion)
        return raw(phase) >= raw(LaunchPresentationPhase::handoff);
    return phase == LaunchPresentationPhase::complete;
}

} // namespace GlassIntroKit
