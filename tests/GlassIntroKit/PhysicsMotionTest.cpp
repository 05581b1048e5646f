/*
 * Exercises the picture in which tiles drop onto a platform, entered either from the glass seed or
 * from a graph. From the seed, a row of tiles first grows for 0.75 s and then falls; from a graph,
 * the graph's own tiles fall at once along with its wires and beads. A precomputed reveal supplies
 * the falling frames, which the motion turns into glass, symbols and lines, and its resting frame
 * is handed to the next picture. Building the same page twice must reuse that simulation.
 */
#include "GlassIntroKit/Welcome/Motions/Physics/PhysicsMotion.h"
#include "GlassIntroKit/API/GlassIntroPage.h"
#include "PageContext.h"

#include <gtest/gtest.h>

using namespace GlassIntroKit;

namespace {

GraphFrame graphFrame()
{
    GraphFrame graph;
    graph.sceneOpacity = 1;
    for (int i = 0; i < 3; ++i)
        graph.nodes.append(GraphNodeFrame{i, QStringLiteral("n%1").arg(i), QRectF(300 + 150 * i, 250, 92, 56),
                                          14, 1, 1, 24});
    // The wire and its two beads run between the centres of the first two nodes: 300 + 92 / 2 =
    // 346 and 450 + 46 = 496, at a height of 250 + 28 = 278.
    QPainterPath wire;
    wire.moveTo(346, 278);
    wire.lineTo(496, 278);
    graph.wires = {wire};
    graph.beads = {QPointF(346, 278), QPointF(496, 278)};
    return graph;
}

// The result points into the list passed in, so that list must outlive any use of it. Calling this
// on a temporary frame is fine for a mere null test within the same expression.
const GlassPiece *piece(const QList<GlassPiece> &pieces, const QString &id)
{
    for (const GlassPiece &p : pieces)
        if (p.id == id)
            return &p;
    return nullptr;
}

} // namespace

TEST(PhysicsMotion, TheRowZigZagsAndShrinksToFitTheCanvas)
{
    const QPointF centre(300, 200);
    const QList<GraphNodeFrame> five = PhysicsMotion::row(names(5), QSizeF(600, 500), centre);
    ASSERT_EQ(five.size(), 5);
    for (int i = 0; i < 5; ++i) {
        const QRectF r = five[i].rect;
        // Tiles 72 wide with gaps of 22 advance by 94. Five of them span 5 * 72 + 4 * 22 = 448, so
        // the row begins 224 left of the centre.
        EXPECT_DOUBLE_EQ(r.left(), 300 - 224 + 94 * i) << i;
        EXPECT_DOUBLE_EQ(r.width(), 72);
        EXPECT_DOUBLE_EQ(r.height(), 46);
        // Odd tiles are raised by 0.8 of the tile height, 0.8 * 46 = 36.8.
        EXPECT_DOUBLE_EQ(r.center().y(), i % 2 ? 200 - 36.8 : 200) << i;
        EXPECT_DOUBLE_EQ(five[i].cornerRadius, 0.36 * 46);
        EXPECT_DOUBLE_EQ(five[i].symbolSize, 0.42 * 46);
        EXPECT_EQ(five[i].symbol, QStringLiteral("s%1").arg(i));
    }

    const QList<GraphNodeFrame> eight = PhysicsMotion::row(names(8), QSizeF(400, 500), QPointF(200, 200));
    // Eight tiles need 8 * 72 + 7 * 22 = 730, but a canvas of 400 leaves 320 after a margin of 40
    // on each side. The whole row is scaled by that ratio and fills 40 to 360 exactly.
    const double k = 320.0 / 730;
    EXPECT_NEAR(k, 0.438356, 1e-6);
    EXPECT_NEAR(eight[0].rect.width(), 31.56, 0.005);
    EXPECT_NEAR(eight[0].rect.height(), 20.16, 0.005);
    EXPECT_NEAR(eight.first().rect.left(), 40, 1e-9);
    EXPECT_NEAR(eight.last().rect.right(), 360, 1e-9);

    // With no symbols given, the row falls back to three default ones instead of being empty.
    const QList<GraphNodeFrame> none = PhysicsMotion::row({}, QSizeF(1000, 800), centre);
    ASSERT_EQ(none.size(), 3);
    EXPECT_EQ(none[1].symbol, GlassIntroPage::defaultNodeSymbols()[1]);
    EXPECT_DOUBLE_EQ(none[0].rect.width(), 92); // the wide sizes from 640 up
}

TEST(PhysicsMotion, GrowsAtMostEightTilesOutOfTheSeedBeforeTheDrop)
{
    const IntroContext context = pageContext(QSizeF(1000, 800), names(11));
    const PhysicsMotion motion(Entry::FromSeed{}, context);
    ASSERT_TRUE(motion.growth());
    EXPECT_EQ(motion.growth()->resting.size(), 8);
    // Both times are those of the entry from a graph plus the growth of 0.75 s: 3.95 + 0.75 = 4.7
    // and 1.1 + 0.75 = 1.85.
    EXPECT_DOUBLE_EQ(motion.settleTime(), 4.7);
    EXPECT_DOUBLE_EQ(motion.textTime(), 1.85);
    EXPECT_TRUE(motion.absorbsSeed());

    const GlassSeed seed = context.canvas.seed();
    const IntroFrame start = motion.frame(0, {});
    ASSERT_EQ(start.glass.size(), 1); // every tile still 0 × 0
    EXPECT_EQ(start.glass[0].id, QStringLiteral("seed"));
    EXPECT_NEAR(start.glass[0].path.boundingRect().width(), seed.diameter, 1e-6);
    EXPECT_TRUE(start.symbols.isEmpty());
    EXPECT_FALSE(piece(motion.frame(0.59, {}).glass, QStringLiteral("seed")));

    // Eight tiles share 0.75 s: each grows for 0.4 s, 0.05 s after the one before.
    const PhysicsGrowth &growth = *motion.growth();
    struct Row {
        double t;
        int tile;
        double size;
    };
    for (const Row &r :
         {Row{0.4, 0, 1}, Row{0.2, 0, 0.5}, Row{0.35, 7, 0}, Row{0.55, 7, 0.5}, Row{0.75, 7, 1}}) {
        const PhysicsGrowthNode node = growth.nodes(r.t)[r.tile];
        const QRectF resting = growth.resting[r.tile].rect;
        EXPECT_NEAR(node.rect.width(), r.size * resting.width(), 1e-9) << r.t << " " << r.tile;
        // Positions are compared at full size alone; for tiles still growing, this loop fixes
        // nothing but the width.
        if (r.size == 1) {
            EXPECT_NEAR((node.rect.center() - resting.center()).manhattanLength(), 0, 1e-9);
        }
    }
    // Symbols fade in from 45 % of a tile's growth to 95 %.
    EXPECT_DOUBLE_EQ(growth.nodes(0.18)[0].symbolOpacity, 0);
    EXPECT_DOUBLE_EQ(growth.nodes(0.18)[0].symbolScale, 0.7);
    EXPECT_DOUBLE_EQ(growth.nodes(0.38)[0].symbolOpacity, 1);
    EXPECT_DOUBLE_EQ(growth.nodes(0.4)[0].symbolScale, 1);

    // The switch from attached to loose glass happens at 0.75 for all tiles together. Just before
    // it nothing is loose, and at it the positions must match, or the tiles would visibly jump.
    const IntroFrame grown = motion.frame(0.7499, {});
    EXPECT_EQ(grown.glass.size(), 8);
    EXPECT_TRUE(grown.looseGlass.isEmpty());
    // From 0.75 the tiles fall as loose pieces, starting exactly where they grew to.
    const IntroFrame dropping = motion.frame(0.75, {});
    ASSERT_EQ(dropping.looseGlass.size(), 8);
    for (int i = 0; i < 8; ++i)
        EXPECT_NEAR((dropping.symbols[i].center - growth.resting[i].rect.center()).manhattanLength(), 0,
                    1e-9);
}

TEST(PhysicsMotion, AfterAGraphTheGraphsOwnTilesFallAndTheyArePassedOnAtRest)
{
    const IntroContext context = pageContext(QSizeF(1000, 800), {});
    const GraphFrame graph = graphFrame();
    const PhysicsMotion motion(IntroHandoff(Handoff::Graph{graph}), context);
    EXPECT_TRUE(PhysicsMotion::continues(Handoff::Graph{graph}));
    EXPECT_FALSE(PhysicsMotion::continues(Handoff::Mark{}));
    EXPECT_FALSE(motion.growth());
    EXPECT_DOUBLE_EQ(motion.settleTime(), 3.95);
    EXPECT_DOUBLE_EQ(motion.textTime(), 1.1);
    // The platform's centre lies 28 above the start of the texts, which the page context puts at
    // 0.7 * 800 = 560.
    EXPECT_DOUBLE_EQ(motion.reveal().platformCenter().y(), 560 - 28);

    const IntroFrame start = motion.frame(0, {});
    const GlassPiece *wires = piece(start.glass, QStringLiteral("main"));
    ASSERT_TRUE(wires);
    // Beads of diameter 16 reach 8 points past the wire's ends.
    EXPECT_NEAR(wires->path.boundingRect().left(), 346 - 8, 0.5);
    EXPECT_NEAR(wires->path.boundingRect().right(), 496 + 8, 0.5);
    ASSERT_EQ(start.looseGlass.size(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR((start.looseGlass[i].path.boundingRect().center() - graph.nodes[i].rect.center())
                        .manhattanLength(),
                    0, 1e-6);
        EXPECT_EQ(start.symbols[i].name, graph.nodes[i].symbol);
        EXPECT_EQ(start.symbols[i].weight, QFont::Medium);
    }
    EXPECT_TRUE(start.lines.isEmpty()); // the platform has not begun to grow

    const IntroHandoff handoff = motion.handoff(motion.settleTime(), {});
    // The pointer refers into the handoff variable, which must therefore stay a named local for as
    // long as the fallen frame is read.
    const auto *fallen = std::get_if<Handoff::Fallen>(&handoff);
    ASSERT_TRUE(fallen);
    // There is no growth phase here, so the reveal's time and the motion's time are the same and
    // 3.95 serves for both.
    EXPECT_EQ(fallen->frame, motion.reveal().frame(3.95));
    EXPECT_DOUBLE_EQ(fallen->frame.platformWidth, motion.reveal().platformWidth());
    EXPECT_EQ(fallen->frame.nodes.size(), 3);

    const IntroFrame settled = motion.frame(motion.settleTime(), {});
    EXPECT_FALSE(piece(settled.glass, QStringLiteral("main")));
    ASSERT_EQ(settled.lines.size(), 1);
    EXPECT_EQ(settled.lines[0].id, QStringLiteral("platform"));
    EXPECT_DOUBLE_EQ(settled.lines[0].width, motion.reveal().platformWidth());
    for (int i = 0; i < 3; ++i) {
        // Each loose tile is the resting tile turned by its angle about its centre.
        const PhysicsNodeFrame &node = fallen->frame.nodes[i];
        // Turning a tile about its centre changes its bounds but not their middle, so centres can
        // be compared without undoing the rotation.
        EXPECT_NEAR((settled.looseGlass[i].path.boundingRect().center() - node.center).manhattanLength(), 0,
                    1e-6);
        EXPECT_DOUBLE_EQ(settled.symbols[i].angle, node.angle);
    }
}

TEST(PhysicsMotion, WithoutWiresBeadsOrPlatformThereIsNothingToDrawForThem)
{
    const PhysicsMotion motion(Entry::FromSeed{}, pageContext(QSizeF(1000, 800), {}));
    PhysicsFrame bare;
    bare.beads = {QPointF(10, 10)};
    // Beads without a diameter have no area, so they must not leave an empty piece of glass
    // behind.
    bare.beadDiameter = 0;
    const IntroFrame frame = motion.fallingFrame(bare);
    EXPECT_TRUE(frame.glass.isEmpty());
    EXPECT_TRUE(frame.lines.isEmpty());

    bare.beadDiameter = 16;
    bare.particles = {PhysicsParticle{QPointF(5, 6), 3, 0.5}};
    const IntroFrame beaded = motion.fallingFrame(bare);
    ASSERT_EQ(beaded.glass.size(), 1);
    EXPECT_NEAR(beaded.glass[0].path.boundingRect().width(), 16, 1e-6);
    ASSERT_EQ(beaded.particles.size(), 1);
    EXPECT_EQ(beaded.particles[0].center, QPointF(5, 6));
}

TEST(PhysicsMotion, RebuildingAPageWithTheSameInputsRunsNoSimulation)
{
    const IntroContext context = pageContext(QSizeF(1000, 800), names(3));
    const PhysicsMotion first(Entry::FromSeed{}, context);
    // What a relayout does to the pages before the current one: build them again from the same context.
    const PhysicsMotion again(Entry::FromSeed{}, context);
    // Compares the addresses of the samples, since a second simulation could produce equal
    // contents too. The first motion is still alive at this point, so the match cannot come from
    // memory that was freed and reused.
    EXPECT_EQ(again.reveal().samples().data(), first.reveal().samples().data());
}
