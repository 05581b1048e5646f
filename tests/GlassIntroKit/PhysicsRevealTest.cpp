#include "GlassIntroKit/Welcome/Motions/Physics/PhysicsReveal.h"
#include "GlassIntroKit/Welcome/Motions/Physics/PhysicsMotion.h"
#include "PageContext.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>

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

// The physics page without symbols on a 1000 x 800 canvas: it grows the three default tiles and drops them.
const PhysicsReveal &defaultDrop()
{
    static const PhysicsMotion motion(Entry::FromSeed{}, pageContext(QSizeF(1000, 800)));
    return motion.reveal();
}

// Every bit of a drop: the chosen trial, each pose of each sample and each impact.
QByteArray digest(int chosen, int trials, const std::vector<std::vector<PhysicsReveal::Pose>> &samples,
                  const std::vector<RigidBodies::Impact> &impacts)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    const auto add = [&hash](const auto &value) {
        hash.addData(QByteArrayView(reinterpret_cast<const char *>(&value), sizeof value));
    };
    add(chosen);
    add(trials);
    for (const auto &sample : samples)
        for (const PhysicsReveal::Pose &pose : sample) {
            add(pose.position.x);
            add(pose.position.y);
            add(pose.angle);
        }
    for (const RigidBodies::Impact &impact : impacts) {
        add(impact.time);
        add(impact.point.x);
        add(impact.point.y);
        add(impact.normal.x);
        add(impact.normal.y);
        add(impact.strength);
    }
    return hash.result().toHex();
}

// The default drop simulated anew, bypassing the drops shared within a process.
QByteArray freshDefaultDigest()
{
    const PhysicsMotion motion(Entry::FromSeed{}, pageContext(QSizeF(1000, 800)));
    const PhysicsReveal::Drop drop =
        PhysicsReveal::computeDrop(1000, motion.growth()->resting, motion.reveal().platformCenter().y());
    return digest(drop.chosen, drop.trials, drop.samples, drop.impacts);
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

// What the first run on this machine chose for the default tiles and where they came to rest. The kit is
// built without fused multiply-adds or fast-math, so another machine can differ only in the last bits of
// its maths library; the tolerances are for that, not for a changed simulation.
TEST(PhysicsReveal, TheDefaultTilesKeepTheirTrialAndRestingPoses)
{
    const PhysicsReveal &reveal = defaultDrop();
    EXPECT_EQ(reveal.chosenTrial(), 0); // the first toss already rests all three
    EXPECT_EQ(reveal.trials(), 1);
    EXPECT_EQ(reveal.settledCount(reveal.samples()), 3);
    struct Row {
        size_t sample;
        int tile;
        double x, y, angle;
    };
    // In the fall (0.2 s), as the tiles land (0.4 s) and at rest (3.4 s).
    for (const Row &r : {Row{24, 0, 366.818, 340.738, 0}, Row{24, 1, 503.939, 290.029, -0.0235},
                         Row{24, 2, 631.212, 342.708, 0.0078}, Row{48, 0, 365.695, 504.560, 0},
                         Row{48, 1, 507.762, 453.656, -0.0378}, Row{48, 2, 630.478, 502.929, 0.0124},
                         Row{408, 0, 365.694, 504.002, 0}, Row{408, 1, 509.921, 504.148, 0.0050},
                         Row{408, 2, 630.215, 504.191, 0.0031}}) {
        const PhysicsReveal::Pose &pose = reveal.samples().at(r.sample).at(size_t(r.tile));
        EXPECT_NEAR(pose.position.x, r.x, 0.5) << r.sample << " " << r.tile;
        EXPECT_NEAR(pose.position.y, r.y, 0.5) << r.sample << " " << r.tile;
        EXPECT_NEAR(pose.angle, r.angle, 0.01) << r.sample << " " << r.tile;
    }
}

// The same binary drops the same way in a fresh process, to the bit: this test runs itself twice as a
// child that only writes the drop's digest, and compares the children's digests with its own.
TEST(PhysicsReveal, AFreshProcessDropsTheDefaultTilesBitForBit)
{
    const QString childOutput = qEnvironmentVariable("GLASSINTRO_DROP_DIGEST_FILE");
    if (!childOutput.isEmpty()) {
        QFile file(childOutput);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(freshDefaultDigest());
        return;
    }
    const QByteArray own = freshDefaultDigest();
    const PhysicsReveal &shared = defaultDrop();
    EXPECT_EQ(own, digest(shared.chosenTrial(), shared.trials(), shared.samples(), shared.impacts()));
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    for (int run = 0; run < 2; ++run) {
        const QString output = folder.filePath(QStringLiteral("digest-%1").arg(run));
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("GLASSINTRO_DROP_DIGEST_FILE"), output);
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(
            QCoreApplication::applicationFilePath(),
            {QStringLiteral("--gtest_filter=PhysicsReveal.AFreshProcessDropsTheDefaultTilesBitForBit")});
        ASSERT_TRUE(child.waitForFinished(60000));
        ASSERT_EQ(child.exitCode(), 0);
        QFile file(output);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), own) << "run " << run;
    }
}
