#pragma once

#include "GlassIntroKit/Physics/RigidBodies.h"
#include "GlassIntroKit/Welcome/Model/SceneLook.h"

#include <QList>
#include <QPainterPath>
#include <QPointF>
#include <QSizeF>

#include <cstdint>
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

    static constexpr int sampleRate = 120;
    static constexpr int sampleCount = 409; // 0 ... 3.4 s
    static constexpr double travel = 0.55;  // from hanging to the release poses

    PhysicsReveal(const QSizeF &canvasSize, const GraphFrame &logic, double platformY);

    PhysicsFrame frame(double t) const;

    static std::uint64_t fmix64(std::uint64_t z);
    static std::pair<std::vector<std::vector<Pose>>, std::vector<RigidBodies::Impact>>
    simulate(const QList<GraphNodeFrame> &nodes, Release release, Vec2 platformCenter, double platformWidth);
    // Tiles lying flat and still on the platform at the end of a trial.
    int settledCount(const std::vector<std::vector<Pose>> &samples) const;

    QPointF platformCenter() const { return m_platformCenter; }
    double platformWidth() const { return m_platformWidth; }
    const std::vector<std::vector<Pose>> &samples() const { return m_samples; }
    const std::vector<RigidBodies::Impact> &impacts() const { return m_impacts; }
    int trials() const { return m_trials; }
    int chosenTrial() const { return m_chosen; }
    std::vector<Pose> pose(double tau) const;
    // The sparks of the impacts at a time since the physics started.
    static QList<PhysicsParticle> particles(const std::vector<RigidBodies::Impact> &impacts, double age);

private:
    QList<QPainterPath> m_wires;
    QList<QPointF> m_beads;
    QList<Node> m_nodes;
    QPointF m_platformCenter;
    double m_platformWidth;
    std::vector<std::vector<Pose>> m_samples;
    std::vector<Vec2> m_hanging;
    std::vector<RigidBodies::Impact> m_impacts;
    int m_trials = 0;
    int m_chosen = 0;
};

} // namespace GlassIntroKit
