#pragma once

#include <optional>

namespace GlassIntroKit {

// The phases of the opening, in order; an earlier phase has a smaller raw value.
enum class LaunchPresentationPhase {
    background = 0,
    construction = 1,
    logo = 2,
    settling = 3,
    handoffApproach = 4,
    handoff = 5,
    complete = 6,
};

std::optional<LaunchPresentationPhase> launchPresentationPhaseFromRaw(int raw);
const char *toString(LaunchPresentationPhase phase);

// How a run plays: the opening (or its reduced form) with the welcome if wanted, or straight to the end.
enum class LaunchSequenceMode { full = 0, immediate = 1 };

std::optional<LaunchSequenceMode> launchSequenceModeFromRaw(int raw);

// What a phase looks like for the host, the cover and the glass, with the user's motion and
// transparency settings.
struct LaunchWorkspacePresentation {
    LaunchPresentationPhase phase;
    bool reducesMotion;
    bool reducesTransparency;

    double frostedGlassOpacity() const;
    double coverOpacity() const;
    double hostOpacity() const;
    double hostBlur() const;
    bool hostHiddenFromAccessibility() const;
    bool windowChromeHidden() const;
    // The sequence no longer catches clicks over the host.
    bool isRevealed() const;
};

} // namespace GlassIntroKit
