#include "GlassIntroKit/Welcome/Motions/Scene/SceneReveal.h"

#include "GlassIntroKit/Welcome/Model/IntroCanvas.h"

#include <algorithm>

namespace GlassIntroKit {

SceneReveal::SceneReveal(const QSizeF &canvasSize, const QPointF &c, bool reveals)
    : center(c)
    , revealsRendering(reveals)
{
    const double w = canvasSize.width(), h = canvasSize.height();
    // A canvas of a point or less has no meaningful fraction: the centre is taken as is.
    centerFraction = QPointF(c.x() / (w > 1 ? w : 1), c.y() / (h > 1 ? h : 1));
    lensSize = (w < 640 ? 0.58 : 0.42) * std::min(w, h);
    coverSize = IntroCanvas{canvasSize, 0, std::nullopt}.coveringDiameter(c);
}

} // namespace GlassIntroKit
