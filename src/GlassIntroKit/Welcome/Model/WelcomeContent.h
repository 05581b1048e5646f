#pragma once

#include "GlassIntroKit/API/GlassIntro.h"
#include "GlassIntroKit/Welcome/Model/IntroPicture.h"
#include "GlassIntroKit/Welcome/Model/SceneLook.h"

#include <functional>
#include <optional>

namespace GlassIntroKit {

// The welcome's content, taken once from the host's configuration, with the per-page answers that the
// motions and the view need.
struct WelcomeContent {
    QList<GlassIntroPage> pages;
    GlassIntroMark mark;
    QStringList finale; // at most three words
    QString startTitle;
    QString startButton;
    QString continueButton;

    explicit WelcomeContent(const GlassIntro &intro);

    // The mark outline's symbol name, when the mark outline is a symbol.
    std::optional<QString> markSymbol() const;
    // The centre symbol of a symbols page (its own, else the mark's symbol); none for other pages.
    std::optional<QString> centerSymbol(int page) const;
    SceneLook sceneLook(int page) const;
    // The symbol names whose outlines are traced when the welcome starts, each once.
    QStringList tracedSymbols() const;

    struct Resting {
        IntroMotionPointer motion;
        IntroEntry entry;
    };
    using ContextFor = std::function<IntroContext(int page)>;
    using MotionTypes = std::function<const PictureMotionType &(IntroPicture)>;
    // The motion a page shows when the welcome arrives at it without a turn (after the canvas changed):
    // carrying on from the previous pages' resting hand-offs when asked and possible, else from the seed
    // (or empty, for a picture that arrives empty).
    Resting restingMotion(int page, bool carriesOn, const IntroInteraction &interaction,
                          const ContextFor &context,
                          const MotionTypes &types = &IntroPictureKind::motionType) const;
    // The picture of a page; an index past the last page shows the rest picture.
    IntroPicture picture(int page) const;
};

} // namespace GlassIntroKit
