#pragma once

namespace GlassIntroKit {

// The user's settings that change how the intro looks and moves. The host supplies them; the kit reads
// nothing of its own.
struct IntroEnvironment {
    bool reduceMotion = false;
    bool reduceTransparency = false;
    bool darkScheme = false;
    bool increasedContrast = false;

    bool operator==(const IntroEnvironment &) const = default;
};

} // namespace GlassIntroKit
