/*
 * Decides whether a picture can carry on from the previous page, looking only at which kind of
 * hand-off it is and not at what that holds.
 */
#include "GlassIntroKit/Welcome/Model/IntroPicture.h"

namespace GlassIntroKit {

bool IntroPictureKind::continues(IntroPicture picture, const IntroHandoff &handoff)
{
    switch (picture) {
    case IntroPicture::greeting:
        return std::holds_alternative<Handoff::Launch>(handoff);
    case IntroPicture::mark:
        return std::holds_alternative<Handoff::Word>(handoff);
    case IntroPicture::symbols:
        return std::holds_alternative<Handoff::Mark>(handoff);
    case IntroPicture::scene:
        return std::holds_alternative<Handoff::Symbols>(handoff);
    case IntroPicture::graph:
        return std::holds_alternative<Handoff::Scene>(handoff);
    case IntroPicture::physics:
        return std::holds_alternative<Handoff::Graph>(handoff);
    case IntroPicture::icon:
        return std::holds_alternative<Handoff::Fallen>(handoff);
    // The finale can follow any hand-off, while the pictures below accept none and so have to
    // start afresh.
    case IntroPicture::finale:
        return true;
    case IntroPicture::card:
    case IntroPicture::launch:
    case IntroPicture::rest:
        return false;
    }
    // Reached only for a value outside the enumerators, which then carries on from nothing.
    return false;
}

} // namespace GlassIntroKit
