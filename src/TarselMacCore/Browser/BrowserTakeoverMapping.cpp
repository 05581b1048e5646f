/*
 * Converts view coordinates and scroll amounts into take-over actions. Input without a usable
 * number is refused first; what remains is clamped, never rejected for being too large.
 */
#include "TarselMacCore/Browser/BrowserTakeoverMapping.h"

#include <algorithm>
#include <cmath>

namespace TarselMacCore {

namespace {

// floor(value * extent / shown), held within 0 … extent - 1; computed in double, so huge values clamp.
std::optional<int> scaled(double value, int extent, double shown)
{
    // With extent 1280 shown at 640, value 100 gives 200, while value 640 gives 1280, which the
    // clamp lowers to 1279.
    const double position = std::floor(value * extent / shown);
    // Has to come before the clamp and the cast: std::clamp would pass NaN through, and converting
    // NaN to int is undefined.
    if (std::isnan(position))
        return std::nullopt;
    return static_cast<int>(std::clamp(position, 0.0, double(extent - 1)));
}

} // namespace

std::optional<BrowserTakeoverAction> BrowserTakeoverMapping::click(QPointF point, QSizeF imageSize)
{
    // `!(x > 0)` also refuses NaN.
    if (!(imageSize.width() > 0) || !(imageSize.height() > 0))
        return std::nullopt;
    const auto x = scaled(point.x(), viewportWidth, imageSize.width());
    const auto y = scaled(point.y(), viewportHeight, imageSize.height());
    if (!x || !y)
        return std::nullopt;
    return BrowserTakeoverAction::click(*x, *y);
}

std::optional<BrowserTakeoverAction> BrowserTakeoverMapping::scroll(double deltaY)
{
    if (!std::isfinite(deltaY) || deltaY == 0)
        return std::nullopt;
    return BrowserTakeoverAction::scroll(std::clamp(deltaY, -maximumScroll, maximumScroll));
}

} // namespace TarselMacCore
