#pragma once

#include "GlassIntroKit/API/GlassIntroPage.h"
#include "GlassIntroKit/Welcome/Model/IntroCanvas.h"
#include "GlassIntroKit/Welcome/Model/IntroHandoff.h"

#include <memory>

namespace GlassIntroKit {

class IntroMotion;
using IntroMotionPointer = std::shared_ptr<const IntroMotion>;

// The kind of picture a page shows; the first eight follow the page visuals by name and order.
enum class IntroPicture { greeting, mark, symbols, scene, graph, physics, icon, card, launch, rest, finale };

// What the motion type of a picture says before a motion exists: which hand-offs it carries on from,
// whether it begins from nothing (the previous picture dissolving) when it does not carry on, and how to
// build one for a page.
struct PictureMotionType {
    bool (*continues)(const IntroHandoff &);
    bool arrivesEmpty;
    IntroMotionPointer (*make)(const IntroEntry &entry, const IntroContext &context);
};

struct IntroPictureKind {
    static IntroPicture of(GlassIntroPage::Visual visual) { return IntroPicture(int(visual)); }
    // The motion type that plays the picture.
    static const PictureMotionType &motionType(IntroPicture picture);
    static bool continues(IntroPicture picture, const IntroHandoff &handoff)
    {
        return motionType(picture).continues(handoff);
    }
    static bool arrivesEmpty(IntroPicture picture) { return motionType(picture).arrivesEmpty; }
};

} // namespace GlassIntroKit
