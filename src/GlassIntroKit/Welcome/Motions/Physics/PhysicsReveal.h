#pragma once

#include "GlassIntroKit/Physics/RigidBodies.h"
#include "GlassIntroKit/Welcome/Model/SceneLook.h"

#include <QList>
#include <QPainterPath>
#include <QPointF>
#include <QSizeF>

#include <cstdint>
#include <memory>
#include <vector>

namespace GlassIntroKit {

// The drop of a physics page: the graph's wires retract, a platform grows, the tiles fall, tumble and
// come to rest, with sparks where they hit hard. The fall is simulated once, ahead of time, for up to five
// ways of letting the tiles go; the way that rests the most tiles on the platform is kept as poses at 120
// samples a second and played back from them.
class PhysicsReveal {
public:
    struct Node {
        QString symbol;
        QSizeF size;
        double cornerRadius;
        double symbolSize;
    };
    struct Pose {
        Vec2 position;
        double angle;
    };
    // How the tiles are let go in one trial: tossed with a scaled nudge from where they hang, or laid
    // side by side above the platform without a push.
    struct Release {
        bool spaced;
        double scale;
    };

    // What the simulation decided: where the platform lies, the kept trial's poses and impacts. It depends
    // only on the canvas width, the tiles and the platform's height, so pages rebuilt with the same ones
    // (every relayout rebuilds the pages before the current one) share it instead of simulating again.
    struct Drop {
        QPointF platformCenter;
        double platformWidth = 0;
        std::vector<std::vector<Pose>> samples;
        std::vector<RigidBodies::Impact> impacts;
        int trials = 0;
        int chosen = 0;
    };

    static constexpr int sampleRate = 120;
    static constexpr int sampleCount = 409; // 0 ... 3.4 s
    static constexpr double travel = 0.55;  // from hanging to the release poses

    PhysicsReveal(const QSizeF &canvasSize, const GraphFrame &logic, double platformY);

    PhysicsFrame frame(double t) const;

    static std::uint64_t fmix64(std::uint64_t z);
    static std::pair<std::vector<std::vector<Pose>>, std::vector<RigidBodies::Impact>>
    simulate(const QList<GraphNodeFrame> &nodes, Release release, Vec2 platformCenter, double platformWidth);
    // Simulates every trial anew, bypassing the shared drops.
    static Drop computeDrop(double canvasWidth, const QList<GraphNodeFrame> &nodes, double platformY);
    // Tiles lying flat and still on the platform at the end of a trial.
    int settledCount(const std::vector<std::vector<Pose>> &samples) const;

    QPointF platformCenter() const { return m_drop->platformCenter; }
    double platformWidth() const { return m_drop->platformWidth; }
    const std::vector<std::vector<Pose>> &samples() const { return m_drop->samples; }
    const std::vector<RigidBodies::Impact> &impacts() const { return m_drop->impacts; }
    int trials() const { return m_drop->trials; }
    int chosenTrial() const { return m_drop->chosen; }
    std::vector<Pose> pose(double tau) const;
    // The sparks of the impacts at a time since the physics started.
    static QList<PhysicsParticle> particles(const std::vector<RigidBodies::Impact> &impacts, double age);

private:
    QList<QPainterPath> m_wires;
    QList<QPointF> m_beads;
    QList<Node> m_nodes;
    std::vector<Vec2> m_hanging;
    std::shared_ptr<const Drop> m_drop;
};

} // namespace GlassIntroKit
