/*
 * Computes the card's resting rectangle from the canvas and the top of the page text, and blends
 * from the seed's circle to it for a given progress.
 */
#include "GlassIntroKit/Welcome/Motions/Card/CardLayout.h"

#include <algorithm>

namespace GlassIntroKit {

CardLayout CardLayout::of(const IntroCanvas &canvas, double textTop)
{
    const double w = canvas.size.width();
    const double h = canvas.size.height();
    const double width = std::min(w * 0.72, 520.0);
    // The 48 is a 24 margin above and below the card. With textTop 400 on an 800 by 600 canvas the
    // card is 520 by 240; the floor of 80 takes over once textTop is under 128, and the gap to the
    // text then shrinks.
    const double height = std::max(std::min({h * 0.4, 320.0, textTop - 48}), 80.0);
    const double x = (w - width) * 0.5;
    const double y = std::max(std::min(textTop - 24 - height, canvas.seedCenterY() - height * 0.5), 24.0);
    return CardLayout{QRectF(x, y, width, height)};
}

QRectF CardLayout::rectFrom(const GlassSeed &seed, double p) const
{
    const QPointF centre = seed.center + p * (rect.center() - seed.center);
    const double width = std::max(seed.diameter + p * (rect.width() - seed.diameter), 0.0);
    const double height = std::max(seed.diameter + p * (rect.height() - seed.diameter), 0.0);
    return QRectF(centre.x() - width / 2, centre.y() - height / 2, width, height);
}

} // namespace GlassIntroKit
