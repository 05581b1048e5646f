#pragma once

#include "GlassIntroKit/Welcome/Model/IntroCanvas.h"

#include <QRectF>

namespace GlassIntroKit {

// Where a card page's pane rests: centred, on the seed's height when there is room, at least 24 points
// above the page text and below the top edge (the top edge wins).
struct CardLayout {
    QRectF rect;

    static CardLayout of(const IntroCanvas &canvas, double textTop);
    // Between the seed's circle (0) and the card (1); the progress may overshoot, the size never goes
    // below 0.
    QRectF rectFrom(const GlassSeed &seed, double progress) const;

    bool operator==(const CardLayout &) const = default;
};

} // namespace GlassIntroKit
