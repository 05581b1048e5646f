// The one table of which motion type plays each picture.
#include "GlassIntroKit/Welcome/Model/IntroPicture.h"
#include "GlassIntroKit/Welcome/Motions/Card/CardMotion.h"
#include "GlassIntroKit/Welcome/Motions/Finale/FinaleMotion.h"
#include "GlassIntroKit/Welcome/Motions/Graph/GraphMotion.h"
#include "GlassIntroKit/Welcome/Motions/Greeting/GreetingMotion.h"
#include "GlassIntroKit/Welcome/Motions/Icon/IconMotion.h"
#include "GlassIntroKit/Welcome/Motions/Launch/LaunchMotion.h"
#include "GlassIntroKit/Welcome/Motions/Mark/MarkMotion.h"
#include "GlassIntroKit/Welcome/Motions/Physics/PhysicsMotion.h"
#include "GlassIntroKit/Welcome/Motions/Rest/RestMotion.h"
#include "GlassIntroKit/Welcome/Motions/Scene/SceneMotion.h"
#include "GlassIntroKit/Welcome/Motions/Symbols/SymbolsMotion.h"

namespace GlassIntroKit {

namespace {

// Gives the motions one common signature, so their constructors can sit in a table as plain
// function pointers. A motion must be constructible from an entry and a context.
template <typename Motion> IntroMotionPointer make(const IntroEntry &entry, const IntroContext &context)
{
    return std::make_shared<const Motion>(entry, context);
}

// Collects what can be asked of a motion before one exists; continues and arrivesEmpty must
// therefore be static members.
template <typename Motion> PictureMotionType typeOf()
{
    return PictureMotionType{&Motion::continues, Motion::arrivesEmpty, &make<Motion>};
}

} // namespace

const PictureMotionType &IntroPictureKind::motionType(IntroPicture picture)
{
    // Built once, on the first call, so the returned reference stays valid afterwards. The rows
    // must follow the order of IntroPicture's values, because the lookup uses nothing else.
    static const PictureMotionType table[] = {
        typeOf<GreetingMotion>(), // greeting
        typeOf<MarkMotion>(),     // mark
        typeOf<SymbolsMotion>(),  // symbols
        typeOf<SceneMotion>(),    // scene
        typeOf<GraphMotion>(),    // graph
        typeOf<PhysicsMotion>(),  // physics
        typeOf<IconMotion>(),     // icon
        typeOf<CardMotion>(),     // card
        typeOf<LaunchMotion>(),   // launch
        typeOf<RestMotion>(),     // rest
        typeOf<FinaleMotion>(),   // finale
    };
    // Indexes without a range check: the picture's value must lie between 0 and 10.
    return table[int(picture)];
}

} // namespace GlassIntroKit
