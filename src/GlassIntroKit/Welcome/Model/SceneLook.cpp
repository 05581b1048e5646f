#include "GlassIntroKit/Welcome/Model/SceneLook.h"

namespace GlassIntroKit {

SceneLook SceneLook::from(const GlassIntroScene &scene, std::optional<int> customPage)
{
    SceneLook look;
    look.customPage = customPage;
    look.shape = int(scene.shape);
    // The colour's own components, as given: no scheme of the host and no gamma conversion.
    look.albedo = {scene.color.redF(), scene.color.greenF(), scene.color.blueF()};
    look.motion = scene.motion;
    look.revealsRendering = scene.revealsRendering && !customPage;
    look.isDraggable = scene.isDraggable && !customPage;
    return look;
}

} // namespace GlassIntroKit
