#include "GlassIntroKit/Welcome/Motions/Physics/PhysicsReveal.h"

#include <gtest/gtest.h>

#include <cstdint>

using namespace GlassIntroKit;

namespace {

// MurmurHash3's 64-bit finaliser as its author published it.
std::uint64_t referenceFmix64(std::uint64_t k)
{
    k ^= k >> 33;
    k *= 0xff51afd7ed558ccdULL;
    k ^= k >> 33;
    k *= 0xc4ceb9fe1a85ec53ULL;
    k ^= k >> 33;
    return k;
}

GraphFrame threeTiles()
{
    GraphFrame graph;
    const char *symbols[] = {"arrow.triangle.branch", "rotate.3d.fill", "speaker.wave.2.fill"};
    for (int i = 0; i < 3; ++i)
        graph.nodes.append(GraphNodeFrame{i, QString::fromLatin1(symbols[i]),
                                          QRectF(300 + 150 * i, 250 + 30 * (i % 2), 92, 56), 14, 1, 1, 24});
    QPainterPath wire;
    wire.moveTo(346, 278);
    wire.lineTo(496, 308);
    graph.wires = {wire};
    graph.beads = {QPointF(346, 278), QPointF(496, 308)};
    return graph;
}

} // namespace

TEST(PhysicsReveal, PlatformFollowsTheCanvasWithoutTiles)
{
    struct Row {
        double width, platform;
    };
    for (const Row &r : {Row{500, 300}, Row{1000, 500}, Row{1600, 620}, Row{320, 272}}) {
        const PhysicsReveal reveal(QSizeF(r.width, 800), GraphFrame{}, 600);
        EXPECT_EQ(reveal.platformWidth(), r.platform) << r.width;
        EXPECT_EQ(reveal.platformCenter(), QPointF(r.width / 2, 600));
        ASSERT_EQ(reveal.samples().size(), 409u);
        for (const auto &sample : reveal.samples())
            EXPECT_TRUE(sample.empty());
        EXPECT_EQ(reveal.trials(), 1); // nothing to settle: the first trial settles all
        EXPECT_TRUE(reveal.frame(2).nodes.isEmpty());
    }
}

TEST(PhysicsReveal, FramesRetractTheWiresGrowThePlatformAndHoldTheLastPose)
{
    const PhysicsReveal reveal(QSizeF(1000, 800), threeTiles(), 600);
    const PhysicsFrame start = reveal.frame(0);
    EXPECT_EQ(start.wires, threeTiles().wires);
    EXPECT_EQ(start.beadDiameter, 16);
    EXPECT_EQ(start.platformWidth, 0);
    EXPECT_TRUE(start.particles.isEmpty());
    ASSERT_EQ(start.nodes.size(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(start.nodes[i].center, threeTiles().nodes[i].rect.center());
        EXPECT_EQ(start.nodes[i].angle, 0);
        EXPECT_EQ(start.nodes[i].size, QSizeF(92, 56));
    }
    const PhysicsFrame retracted = reveal.frame(0.5);
    EXPECT_TRUE(retracted.wires.isEmpty());
    EXPECT_TRUE(retracted.beads.isEmpty());
    EXPECT_EQ(reveal.frame(0.9).platformWidth, reveal.platformWidth());
    const PhysicsFrame rest = reveal.frame(3.95);
    for (double t : {4.0, 10.0})
        EXPECT_EQ(reveal.frame(t).nodes, rest.nodes);
    // The chosen trial rests every tile on the platform.
    EXPECT_EQ(reveal.settledCount(reveal.samples()), 3);
    for (const PhysicsNodeFrame &node : rest.nodes) {
        EXPECT_LT(node.center.y(), 600);
        EXPECT_GT(node.center.y(), 600 - 56);
    }
}

TEST(PhysicsReveal, SparksFollowTheImpactsStrength)
{
    struct Row {
        double strength;
        int count;
    };
    for (const Row &r : {Row{1, 20}, Row{0, 6}, Row{0.5, 13}}) {
        const std::vector<RigidBodies::Impact> impacts{{0.4, {100, 200}, {0, -1}, r.strength}};
        // At the moment of the impact every spark shows.
        EXPECT_EQ(PhysicsReveal::particles(impacts, 0.4).size(), r.count) << r.strength;
    }
    // An impact at 0.4 s of physics shows from t = 0.95 and is gone by 1.8 at the latest.
    const std::vector<RigidBodies::Impact> impacts{{0.4, {100, 200}, {0, -1}, 1}};
    EXPECT_TRUE(PhysicsReveal::particles(impacts, 0.4 - 1e-9).isEmpty());
    EXPECT_FALSE(PhysicsReveal::particles(impacts, 0.4).isEmpty());
    EXPECT_TRUE(PhysicsReveal::particles(impacts, 1.25).isEmpty());
    EXPECT_FALSE(PhysicsReveal::particles(impacts, 0.8).isEmpty());

    for (std::uint64_t z : {0ULL, 1ULL, 73856093ULL, 0xdeadbeefcafef00dULL, ~0ULL})
        EXPECT_EQ(PhysicsReveal::fmix64(z), referenceFmix64(z)) << z;
}

TEST(PhysicsReveal, TheSameTilesDropTheSameWay)
{
    const PhysicsReveal a(QSizeF(1000, 800), threeTiles(), 600);
    const PhysicsReveal::Drop b = PhysicsReveal::computeDrop(1000, threeTiles().nodes, 600);
    EXPECT_EQ(a.chosenTrial(), b.chosen);
    ASSERT_EQ(a.samples().size(), b.samples.size());
    for (size_t k = 0; k < a.samples().size(); ++k)
        for (size_t i = 0; i < a.samples()[k].size(); ++i) {
            ASSERT_EQ(a.samples()[k][i].position, b.samples[k][i].position);
            ASSERT_EQ(a.samples()[k][i].angle, b.samples[k][i].angle);
        }
    EXPECT_EQ(a.impacts().size(), b.impacts.size());
}

TEST(PhysicsReveal, RebuildingWithTheSameTilesSimulatesOnce)
{
    const PhysicsReveal a(QSizeF(1000, 800), threeTiles(), 600);
    GraphFrame rewired = threeTiles();
    rewired.wires.clear();
    const PhysicsReveal same(QSizeF(1000, 700), rewired, 600);
    EXPECT_EQ(same.samples().data(), a.samples().data()); // one drop, shared
    EXPECT_TRUE(same.frame(0).wires.isEmpty());           // yet each reveal keeps its own wires

    for (const auto &[width, platformY] : {std::pair{999.0, 600.0}, std::pair{1000.0, 601.0}})
        EXPECT_NE(PhysicsReveal(QSizeF(width, 800), threeTiles(), platformY).samples().data(),
                  a.samples().data());
    GraphFrame moved = threeTiles();
    moved.nodes[0].rect.translate(1, 0);
    EXPECT_NE(PhysicsReveal(QSizeF(1000, 800), moved, 600).samples().data(), a.samples().data());
}

TEST(PhysicsReveal, ATileCountsAsSettledWhenFlatStillAndOnThePlatform)
{
    const PhysicsReveal reveal(QSizeF(1000, 800), GraphFrame{}, 600); // platform 500 wide around x 500
    using Pose = PhysicsReveal::Pose;
    struct Row {
        Pose prior, last;
        int settled;
    };
    const double turn = 2 * M_PI;
    for (const Row &r :
         {Row{{{500, 590}, 0}, {{500, 590}, 0}, 1}, Row{{{500, 590}, turn}, {{500, 590}, turn}, 1},
          Row{{{500, 590}, 0.07}, {{500, 590}, 0.07}, 0}, Row{{{500, 589}, 0}, {{500, 590}, 0}, 0},
          Row{{{760, 590}, 0}, {{760, 590}, 0}, 0}, Row{{{500, 600}, 0}, {{500, 600}, 0}, 0},
          Row{{{500, 590.4}, -turn}, {{500, 590}, -turn}, 1}})
        EXPECT_EQ(reveal.settledCount({{r.prior}, {r.last}}), r.settled)
            << r.last.position.x << " " << r.last.position.y << " " << r.last.angle;
}
