#pragma once

#include <variant>

namespace TarselMac {

// Starts a new subpath at (x, y).
struct FlowerMove {
    double x = 0;
    double y = 0;
    bool operator==(const FlowerMove &) const = default;
};

// A cubic Bézier curve from the current point to (x, y) with control points (c1x, c1y) and (c2x, c2y).
struct FlowerCurve {
    double c1x = 0;
    double c1y = 0;
    double c2x = 0;
    double c2y = 0;
    double x = 0;
    double y = 0;
    bool operator==(const FlowerCurve &) const = default;
};

// Closes the current subpath.
struct FlowerClose {
    bool operator==(const FlowerClose &) const = default;
};

// One command of the mascot's outline.
using FlowerPathCommand = std::variant<FlowerMove, FlowerCurve, FlowerClose>;

} // namespace TarselMac
