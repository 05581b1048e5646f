#pragma once

#include "TarselMacCore/Browser/BrowserTakeoverAction.h"

#include <QPointF>
#include <QSizeF>

#include <optional>

namespace TarselMacCore {

// The rules that turn a point on the shown page image, or a scroll amount, into an input in the hosted
// page's 1280 by 800 viewport.
struct BrowserTakeoverMapping {
    static constexpr int viewportWidth = 1280;
    static constexpr int viewportHeight = 800;
    // The most user-perceived characters one text input may have.
    static constexpr qsizetype maximumText = 10000;
    static constexpr double maximumScroll = 5000;

    // The point measured from the image's top left corner, on an image shown at `imageSize`. None for an
    // empty (or NaN) size or a NaN coordinate; a point outside the image, however far, is held at its edges.
    static std::optional<BrowserTakeoverAction> click(QPointF point, QSizeF imageSize);
    // None for zero (either sign), NaN or an infinite amount; otherwise held within ±5000.
    static std::optional<BrowserTakeoverAction> scroll(double deltaY);
};

} // namespace TarselMacCore
