#pragma once

#include "GlassIntroKit/API/GlassIntroPage.h"
#include "GlassIntroKit/Welcome/Model/IntroHandoff.h"

namespace GlassIntroKit {

// The kind of picture a page shows; the first eight follow the page visuals by name and order.
enum class IntroPicture { greeting, mark, symbols, scene, graph, physics, icon, card, launch, rest, finale };

// What every motion type of a picture says before it exists: which hand-offs it carries on from, and
// whether it begins from nothing (the previous picture dissolving) when it does not carry on.
struct IntroPictureKind {
    static IntroPicture of(GlassIntroPage::Visual visual) { return IntroPicture(int(visual)); }
    static bool continues(IntroPicture picture, const IntroHandoff &handoff);
    static bool arrivesEmpty(IntroPicture picture) { return picture == IntroPicture::rest; }
};

} // namespace GlassIntroKit
