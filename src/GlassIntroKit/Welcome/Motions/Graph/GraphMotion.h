#pragma once

#include "GlassIntroKit/Welcome/Model/IntroMotion.h"
#include "GlassIntroKit/Welcome/Motions/Graph/GraphLayout.h"
#include "GlassIntroKit/Welcome/Motions/Scene/SceneReveal.h"

#include <optional>

namespace GlassIntroKit {

// How a graph is built out of glass over time: the orb (a scene's closing lens, or the seed) shrinks to a
// bead, a lead wire brings the bead to the first tile, and column by column wires grow to the next tiles,
// which spring open from the wires' ends.
struct GraphReveal {
    QPointF center;
    double coverSize;
    double lensSize;
    QSizeF canvasSize;
    std::optional<double> seedDiameter; // present when the page grows from the seed
    GraphLayout layout;

    GraphFrame frame(double t) const;
};

// A graph page.
class GraphMotion : public IntroMotion {
public:
    GraphMotion(const IntroEntry &entry, IntroContext context);

    static bool continues(const IntroHandoff &handoff)
    {
        return std::holds_alternative<Handoff::Scene>(handoff);
    }
    static constexpr bool arrivesEmpty = false;

    const IntroContext &context() const override { return m_context; }
    double settleTime() const override;
    double textTime() const override;
    bool absorbsSeed() const override { return true; }
    IntroFrame frame(double time, const IntroInteraction &interaction) const override;
    IntroHandoff handoff(double time, const IntroInteraction &interaction) const override;

    const GraphReveal &reveal() const { return m_reveal; }

private:
    GraphMotion(const Handoff::Scene *held, IntroContext context);
    // A page from the seed skips the lens's closing.
    double skipped() const { return m_heldPose ? 0 : 0.65; }

    IntroContext m_context;
    SceneReveal m_scene; // only where the scene's lens sat and how large it was
    GraphReveal m_reveal;
    std::optional<ScenePose> m_heldPose;
    SceneLook m_heldLook;
};

} // namespace GlassIntroKit
