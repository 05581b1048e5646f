#pragma once

#include "GlassIntroKit/Welcome/Model/WelcomeContent.h"
#include "GlassIntroKit/Welcome/Rendering/IntroFrame.h"

#include <QBrush>
#include <QImage>

class QPainter;

namespace GlassIntroKit {

// The 3-D scene of a scene page: the shaded shape (or the page's own content) seen through the lens or
// over the whole canvas, its bottom softened.
struct SceneLayer {
    // Share of the canvas side at which the shape is shaded before it is scaled up.
    static constexpr double renderScale = 1.0 / 3.0;

    static void paint(QPainter &painter, const SceneSprite &scene, const QSizeF &canvas,
                      const WelcomeContent &content);
    // The shaded scene with its bottom softened, as a brush that fills the canvas (in points) with it,
    // scaled up smoothly when painted.
    static QBrush rendered(const SceneSprite &scene, const QSizeF &canvas);
    // The picture with its lower part blurred twice and darkened towards the bottom edge; the top 62 %
    // stays as it was.
    static QImage softened(const QImage &picture);
};

} // namespace GlassIntroKit
