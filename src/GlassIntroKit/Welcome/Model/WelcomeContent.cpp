/*
 * Copies the host's configuration and answers per-page questions from that copy. Page indices
 * outside the list are accepted and get neutral answers: no centre symbol, the standard scene
 * look, the rest picture. The resting motion of a page is found by rebuilding the pages before it,
 * since what it starts from can depend on their hand-offs.
 */
#include "GlassIntroKit/Welcome/Model/WelcomeContent.h"

#include "GlassIntroKit/Welcome/Model/IntroMotion.h"

namespace GlassIntroKit {

WelcomeContent::WelcomeContent(const GlassIntro &intro)
    : pages(intro.pages)
    , mark(intro.mark)
    , finale(intro.finale.mid(0, 3))
    , startTitle(intro.startTitle)
    , startButton(intro.startButton)
    , continueButton(intro.continueButton)
{
}

std::optional<QString> WelcomeContent::markSymbol() const
{
    if (const auto *symbol = std::get_if<GlassIntroMarkOutline::Symbol>(&mark.outline.kind))
        return symbol->name;
    return std::nullopt;
}

std::optional<QString> WelcomeContent::centerSymbol(int page) const
{
    if (page < 0 || page >= pages.size() || pages[page].visual != GlassIntroPage::Visual::symbols)
        return std::nullopt;
    return pages[page].centerSymbol ? pages[page].centerSymbol : markSymbol();
}

SceneLook WelcomeContent::sceneLook(int page) const
{
    if (page < 0 || page >= pages.size() || pages[page].visual != GlassIntroPage::Visual::scene)
        return SceneLook::standard();
    const GlassIntroPage &p = pages[page];
    // The page's index is passed on only when it has content of its own, which also turns off the
    // drag and the rendering.
    return SceneLook::from(p.scene, p.customContent ? std::optional<int>(page) : std::nullopt);
}

// Collects names in order of first use: the mark's symbol, then for each symbols page its centre
// and its scattered symbols.
QStringList WelcomeContent::tracedSymbols() const
{
    QStringList names;
    const auto add = [&](const QString &name) {
        if (!names.contains(name))
            names.append(name);
    };
    if (const auto symbol = markSymbol())
        add(*symbol);
    for (int i = 0; i < pages.size(); ++i) {
        if (pages[i].visual != GlassIntroPage::Visual::symbols)
            continue;
        if (const auto centre = centerSymbol(i))
            add(*centre);
        for (const QString &name : pages[i].symbols)
            add(name);
    }
    return names;
}

IntroPicture WelcomeContent::picture(int page) const
{
    if (page >= 0 && page < pages.size())
        return IntroPictureKind::of(pages[page].visual);
    return IntroPicture::rest;
}

// Works backwards by recursion: page 2 asks for page 1, which asks for page 0, where the page > 0
// test ends the chain.
WelcomeContent::Resting WelcomeContent::restingMotion(int page, bool carriesOn,
                                                      const IntroInteraction &interaction,
                                                      const ContextFor &context,
                                                      const MotionTypes &types) const
{
    const PictureMotionType &type = types(picture(page));
    if (carriesOn && page > 0) {
        const Resting previous = restingMotion(page - 1, true, interaction, context, types);
        // The hand-off is taken at the settle time, as if the previous page had come to rest
        // before the turn.
        const IntroHandoff handoff = previous.motion->handoff(previous.motion->settleTime(), interaction);
        if (type.continues(handoff))
            return Resting{type.make(handoff, context(page)), IntroEntry(handoff)};
    }
    // Also reached when the previous motion was built but its hand-off was refused, so an
    // unsuitable neighbour does not affect this page.
    const IntroEntry entry = type.arrivesEmpty ? IntroEntry(Entry::Empty{}) : IntroEntry(Entry::FromSeed{});
    return Resting{type.make(entry, context(page)), entry};
}

} // namespace GlassIntroKit
