#pragma once

#include "GlassIntroKit/API/GlassIntroMark.h"
#include "GlassIntroKit/Welcome/Model/IntroCanvas.h"
#include "GlassIntroKit/Welcome/Rendering/IntroFrame.h"

class QPainter;

namespace GlassIntroKit {

// Draws the application mark as a sprite: the plain mark whose drawing fades over its body disc, or the
// coloured finale mark revealed outwards from its light point, with a halo and a swell.
struct MarkSpriteRenderer {
    static void paint(QPainter &painter, const MarkSprite &sprite, const GlassIntroMark &mark,
                      const IntroCanvas &canvas);
};

} // namespace GlassIntroKit
