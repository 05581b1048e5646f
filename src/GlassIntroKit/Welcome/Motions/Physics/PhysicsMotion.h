#pragma once

#include "GlassIntroKit/Welcome/Model/IntroMotion.h"
#include "GlassIntroKit/Welcome/Motions/Physics/PhysicsReveal.h"

#include <optional>

namespace GlassIntroKit {

// One tile growing out of the seed.
struct PhysicsGrowthNode {
    int id;
    QString symbol;
    QRectF rect;
    double cornerRadius;
    double symbolSize;
    double symbolOpacity;
    double symbolScale;
};

// A row of tiles growing out of the seed, one after another, until the last is full size at 0.75 s.
struct PhysicsGrowth {
    GlassSeed seed;
    QList<GraphNodeFrame> resting;

    QList<PhysicsGrowthNode> nodes(double t) const;
};

// A physics page: the tiles drop onto a growing platform and come to rest. After a graph page they are
// the graph's own tiles; otherwise the page first grows a row of tiles out of the seed.
class PhysicsMotion : public IntroMotion {
public:
    PhysicsMotion(const IntroEntry &entry, IntroContext context);

    static bool continues(const IntroHandoff &handoff)
    {
        return std::holds_alternative<Handoff::Graph>(handoff);
    }
    static constexpr bool arrivesEmpty = false;

    const IntroContext &context() const override { return m_context; }
    double settleTime() const override { return m_growth ? 4.7 : 3.95; }
    double textTime() const override { return m_growth ? 1.85 : 1.1; }
    bool absorbsSeed() const override { return true; }
    IntroFrame frame(double time, const IntroInteraction &interaction) const override;
    IntroHandoff handoff(double time, const IntroInteraction &interaction) const override;

    // The resting row of up to eight tiles, zig-zagging about the centre and never closer than 40 points
    // to the canvas's sides.
    static QList<GraphNodeFrame> row(QStringList symbols, const QSizeF &canvasSize, const QPointF &center);
    static IntroFrame grownFrame(const PhysicsGrowth &growth, double t);
    IntroFrame fallingFrame(const PhysicsFrame &physics) const;

    const PhysicsReveal &reveal() const { return m_reveal; }
    const std::optional<PhysicsGrowth> &growth() const { return m_growth; }

private:
    double dropStart() const { return m_growth ? 0.75 : 0; }
    std::optional<GlassPiece> wireGlass(const PhysicsFrame &physics) const;

    IntroContext m_context;
    std::optional<PhysicsGrowth> m_growth;
    PhysicsReveal m_reveal;
};

} // namespace GlassIntroKit
