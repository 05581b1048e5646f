#pragma once

namespace GlassIntroKit {

// Written out so that every build computes angles from the same double.
inline constexpr double twoPi = 6.283185307179586;
inline constexpr double pi = 3.141592653589793;

} // namespace GlassIntroKit
