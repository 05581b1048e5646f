/*
 * Computes where the seed sits on a canvas and how large a circle must be to cover it, and looks
 * up the mark symbol's outline.
 */
#include "GlassIntroKit/Welcome/Model/IntroCanvas.h"

#include <algorithm>
#include <cmath>

namespace GlassIntroKit {

double IntroCanvas::seedCenterY() const
{
    const double height = size.height();
    if (!stageBottom)
        return 0.36 * height;
    const double margin = std::clamp(0.06 * height, 24.0, 64.0);
    // Halfway between margin - 24 and the texts, kept within 0.3 to 0.45 of the height: height 800
    // with texts at 500 has margin 48 and gives 262.
    return std::min(0.45 * height, std::max((*stageBottom + margin - 24) * 0.5, 0.3 * height));
}

GlassSeed IntroCanvas::seed() const
{
    return GlassSeed{QPointF(size.width() * 0.5, seedCenterY()), bodyDiameterRatio * markDimension() - 2};
}

double IntroCanvas::coveringDiameter(const QPointF &point) const
{
    const double w = size.width();
    const double h = size.height();
    double farthest = 0.0;
    // The farthest point of a rectangle is always one of its corners, even from a point outside
    // it.
    for (const QPointF &corner : {QPointF(0, 0), QPointF(w, 0), QPointF(w, h), QPointF(0, h)})
        farthest = std::max(farthest, std::hypot(corner.x() - point.x(), corner.y() - point.y()));
    return 2 * farthest + 80;
}

std::optional<QPainterPath> IntroContext::markSymbolOutline() const
{
    if (!markSymbol)
        return std::nullopt;
    const auto outline = outlines.constFind(*markSymbol);
    if (outline == outlines.cend())
        return std::nullopt;
    return *outline;
}

} // namespace GlassIntroKit
