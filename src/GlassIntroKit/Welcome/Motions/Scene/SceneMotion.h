#pragma once

#include "GlassIntroKit/Welcome/Model/HelloLayout.h"
#include "GlassIntroKit/Welcome/Model/IntroMotion.h"
#include "GlassIntroKit/Welcome/Motions/Scene/SceneReveal.h"
#include "GlassIntroKit/Welcome/Motions/Symbols/SymbolScatter.h"

#include <optional>

namespace GlassIntroKit {

// A scene page: a glass orb grows over the seed into a lens through which a shaded 3-D shape turns, the
// lens opens over the whole canvas and the orb's glass fades; then, when the page asks for it, the
// rendering is swept in stage by stage. After a symbols page the orb first gathers that page's bubbles
// back into the centre. The shape keeps turning after the page has settled.
class SceneMotion : public IntroMotion {
public:
    // The previous symbols page's bubbles, replayed backwards into the centre.
    struct Gathering {
        SymbolScatter scatter;
        IntroContext context; // the page's, with the symbols page's centre symbol and no graph
    };

    SceneMotion(const IntroEntry &entry, IntroContext context);

    static bool continues(const IntroHandoff &handoff)
    {
        return std::holds_alternative<Handoff::Symbols>(handoff);
    }
    static constexpr bool arrivesEmpty = false;

    const IntroContext &context() const override { return m_context; }
    double settleTime() const override { return (m_reveal.revealsRendering ? 6.91 : 3.71) - m_skip; }
    double textTime() const override { return (m_reveal.revealsRendering ? 3.71 : 2.96) - m_skip; }
    bool isLive() const override { return true; }
    bool isInteractive() const override { return m_context.scene.isDraggable; }
    bool absorbsSeed() const override { return true; }
    IntroFrame frame(double time, const IntroInteraction &interaction) const override;
    IntroHandoff handoff(double time, const IntroInteraction &interaction) const override;
    // The picture collapses into the seed, but a running sweep bar fades where it stands.
    IntroFrame exitFrame(const IntroFrame &from, double time, double progress) const override;

    // The glass at a time of the reveal's clock: the lens's orb, the gathered bubbles and the sweep bar.
    QList<GlassPiece> glass(double tau, float sweep) const;
    ScenePose pose(double time, const IntroInteraction &interaction) const;

    const SceneReveal &reveal() const { return m_reveal; }
    const std::optional<Gathering> &gathering() const { return m_gathering; }
    // Seconds of the reveal's clock that the page skips at its start: a page from the seed begins as the
    // orb grows.
    double skip() const { return m_skip; }

private:
    double orbStart() const;
    std::optional<SceneSprite> sprite(const SceneRevealFrame &reveal, const ScenePose &pose, double t) const;
    QPainterPath lensGlass(double tau) const;
    QList<GlassPiece> bubbles(const Gathering &gathering, double tau) const;

    IntroContext m_context;
    SceneReveal m_reveal;
    HelloLayout m_layout;
    std::optional<Gathering> m_gathering;
    double m_skip;
};

} // namespace GlassIntroKit
