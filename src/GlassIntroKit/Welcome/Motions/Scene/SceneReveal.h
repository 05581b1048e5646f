#pragma once

#include <QPointF>
#include <QSizeF>

namespace GlassIntroKit {

// Where a scene page's orb and lens sit and how large they get: the lens at rest before it opens, and the
// diameter that covers the whole canvas from the centre.
struct SceneReveal {
    QPointF center;
    QPointF centerFraction;
    double lensSize;
    double coverSize;
    bool revealsRendering;

    SceneReveal(const QSizeF &canvasSize, const QPointF &center, bool revealsRendering);
};

} // namespace GlassIntroKit
