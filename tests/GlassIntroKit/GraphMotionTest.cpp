/*
 * Runs the graph reveal at chosen moments and checks what each frame holds: an orb with a lens
 * closes to a bead, wires grow from bead to tile, and the columns open one after another. A motion
 * is built from an entry (a handed-over scene or the seed) and a page context; its reveal supplies
 * the graph frames, and the motion turns them into intro frames and finally into a handoff of the
 * settled graph. Entry matters to the clock as well as to the picture, since a seed entry settles
 * 0.65 s sooner.
 */
#include "GlassIntroKit/Welcome/Motions/Graph/GraphMotion.h"
#include "PageContext.h"

#include <gtest/gtest.h>

using namespace GlassIntroKit;

namespace {

// Links each node to the one before it, so n nodes make n columns and n - 1 links; chain(1) has no
// link.
GlassIntroGraph chain(int n)
{
    QStringList nodes;
    QList<GlassIntroGraph::Link> links;
    for (int i = 0; i < n; ++i) {
        nodes.append(QStringLiteral("n%1").arg(i));
        if (i > 0)
            links.append({i - 1, i});
    }
    return GlassIntroGraph(nodes, links);
}

const IntroEntry fromScene = IntroHandoff(Handoff::Scene{0.8f, 0.1f, 0.2f, SceneLook::standard()});

} // namespace

TEST(GraphMotion, SettlesWhenTheLastColumnHasOpened)
{
    struct Row {
        GlassIntroGraph graph;
        bool seed;
        double settle, text;
    };
    const GlassIntroGraph roots({QStringLiteral("a"), QStringLiteral("b")}, {});
    // One column settles at 2.9, a second adds 1.0 and the two after that 1.4 together, giving 3.9
    // and 5.3. Text does not wait for later columns: with more than one it comes at 3.0. A seed
    // entry takes 0.65 off both figures, for example 3.9 to 3.25. The two unlinked roots share one
    // column and so settle like a single node.
    for (const Row &r :
         {Row{chain(1), false, 2.9000000000000004, 2.9000000000000004},
          Row{roots, false, 2.9000000000000004, 2.9000000000000004}, Row{chain(1), true, 2.25, 2.25},
          Row{chain(2), true, 3.25, 2.35}, Row{chain(2), false, 3.9, 3.0}, Row{chain(4), false, 5.3, 3.0}}) {
        // The seed entry is wrapped in IntroEntry so that both arms of the conditional have the
        // same type.
        const GraphMotion motion(r.seed ? IntroEntry(Entry::FromSeed{}) : fromScene,
                                 pageContext(QSizeF(1000, 800), {}, r.graph));
        EXPECT_NEAR(motion.settleTime(), r.settle, 1e-12) << r.graph.nodes.size() << " seed " << r.seed;
        EXPECT_NEAR(motion.textTime(), r.text, 1e-12) << r.graph.nodes.size() << " seed " << r.seed;
    }
    // The one-column figure is the sum itself, not a rounded 2.9.
    EXPECT_EQ(GraphMotion(fromScene, pageContext(QSizeF(1000, 800), {}, chain(1))).settleTime(),
              2.9000000000000004);
}

TEST(GraphMotion, AfterASceneTheLensClosesToABeadAndTheSceneFadesWithIt)
{
    const GraphMotion motion(fromScene, pageContext(QSizeF(1000, 800), {}, chain(3)));
    const GraphReveal &reveal = motion.reveal();
    EXPECT_EQ(reveal.center, motion.context().canvas.seed().center);

    const GraphFrame start = reveal.frame(0);
    EXPECT_DOUBLE_EQ(start.orbDiameter, reveal.coverSize);
    ASSERT_TRUE(start.lensDiameter);
    EXPECT_DOUBLE_EQ(*start.lensDiameter, reveal.coverSize);
    EXPECT_DOUBLE_EQ(start.sceneOpacity, 1);
    const IntroFrame first = motion.frame(0, {});
    ASSERT_TRUE(first.scene);
    // The yaw is the first value of the scene handed over, so the picture carries on at the angle
    // where it was left.
    EXPECT_EQ(first.scene->yaw, 0.8f);
    EXPECT_EQ(first.scene->sweep, 2.0f);
    EXPECT_DOUBLE_EQ(first.glassOpacity, 0);

    const GraphFrame closed = reveal.frame(0.65);
    EXPECT_NEAR(closed.orbDiameter, 0.6 * reveal.lensSize, 1e-9);
    // The lens sits inside the orb by 3 % of the orb's diameter, but by no more than 40; the cap
    // takes over above a diameter of about 1333.
    EXPECT_NEAR(*closed.lensDiameter, closed.orbDiameter - std::min(0.03 * closed.orbDiameter, 40.0), 1e-9);
    // Just before 1.1 the orb has already come down to 16, the diameter of the bead that replaces
    // it at 1.1, so the swap makes no jump in size.
    EXPECT_NEAR(reveal.frame(1.0999999).orbDiameter, 16, 1e-4);
    EXPECT_FALSE(motion.frame(1.1, {}).scene); // faded out

    const GraphFrame bead = reveal.frame(1.1);
    EXPECT_EQ(bead.orbDiameter, 0);
    EXPECT_FALSE(bead.lensDiameter);
    EXPECT_EQ(bead.beads, QList<QPointF>{reveal.center});
    EXPECT_EQ(bead.beadDiameters, QList<double>{16});
    EXPECT_TRUE(bead.wires.isEmpty());
}

TEST(GraphMotion, FromTheSeedTheOrbStartsAtTheSeedWithoutAScene)
{
    const IntroContext context = pageContext(QSizeF(1000, 800), {}, chain(2));
    const GraphMotion motion(Entry::FromSeed{}, context);
    // With no scene to fade, the glass is fully opaque from the first frame and its one piece has
    // the seed's own diameter.
    const IntroFrame start = motion.frame(0, {});
    EXPECT_FALSE(start.scene);
    EXPECT_DOUBLE_EQ(start.glassOpacity, 1);
    ASSERT_EQ(start.glass.size(), 1);
    EXPECT_NEAR(start.glass[0].path.boundingRect().width(), context.canvas.seed().diameter, 1e-6);
}

TEST(GraphMotion, ColumnsOpenInOrderAndTheGraphIsPassedOnAtRest)
{
    const GraphMotion motion(fromScene, pageContext(QSizeF(1000, 800), {}, chain(4)));
    const GraphLayout &layout = motion.reveal().layout;
    ASSERT_EQ(layout.columnCount, 4);
    int shown = 0, wires = 0;
    // Steps at 60 frames a second to half a second past the settling time, so that a tile or wire
    // dropped after settling would be noticed too. A chain puts node i in column i, which is why
    // comparing ids with indices checks the order of the columns.
    for (double t = 0; t < motion.settleTime() + 0.5; t += 1.0 / 60) {
        const GraphFrame f = motion.reveal().frame(t);
        // Tiles are a prefix of the columns, and never disappear once shown.
        for (int i = 0; i < f.nodes.size(); ++i)
            ASSERT_EQ(f.nodes[i].id, i) << t;
        ASSERT_GE(f.nodes.size(), shown) << t;
        ASSERT_GE(f.wires.size(), wires) << t;
        shown = int(f.nodes.size());
        wires = int(f.wires.size());
    }
    EXPECT_EQ(shown, 4);
    EXPECT_EQ(wires, 4); // the lead wire and one per link

    // The first tile opens out of the 16-point bead at its left edge.
    const GraphNodeFrame opening = motion.reveal().frame(2.2 + 1e-6).nodes[0];
    EXPECT_NEAR(opening.rect.width(), 16, 1e-3);
    // The bead is centred on the tile's left edge, so half of its 16 points lies to the left of
    // it.
    EXPECT_NEAR(opening.rect.left(), layout.nodes[0].rect.left() - 8, 1e-3);

    // The time passed is 0, yet the handoff carries the frame of the settling time: the next page
    // receives the finished graph however early it asks.
    const IntroHandoff early = motion.handoff(0, {});
    const auto *graph = std::get_if<Handoff::Graph>(&early);
    ASSERT_TRUE(graph);
    EXPECT_EQ(graph->frame, motion.reveal().frame(motion.settleTime()));
    for (int i = 0; i < 4; ++i) {
        // In the settled frame the tiles have reached the layout's rectangles, so whoever takes
        // over the graph can rely on either.
        const GraphNodeFrame &tile = graph->frame.nodes[i];
        EXPECT_NEAR((tile.rect.topLeft() - layout.nodes[i].rect.topLeft()).manhattanLength(), 0, 1e-9);
        EXPECT_NEAR(tile.rect.width(), layout.nodes[i].rect.width(), 1e-9);
        EXPECT_DOUBLE_EQ(tile.symbolOpacity, 1);
    }
    const IntroFrame settled = motion.frame(motion.settleTime(), {});
    ASSERT_EQ(settled.symbols.size(), 4);
    // The symbol's id comes from the node's index, while its name is the string given in the
    // graph.
    EXPECT_EQ(settled.symbols[3].id, QStringLiteral("node-3"));
    EXPECT_EQ(settled.symbols[3].name, QStringLiteral("n3"));
}

TEST(GraphMotion, ASourceFeedingTwoTilesOfAColumnGetsOneBead)
{
    const GlassIntroGraph fork({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")},
                               {{0, 1}, {0, 2}});
    const GraphMotion motion(fromScene, pageContext(QSizeF(1000, 800), {}, fork));
    const GraphLayout &layout = motion.reveal().layout;
    // At 3.1 the second column's wires are still growing, as its tiles open from 3.2; only the
    // root's tile is shown.
    const GraphFrame f = motion.reveal().frame(2.8 + 0.3);
    ASSERT_EQ(f.beads.size(), 4); // the lead bead, the source's, two tips
    EXPECT_EQ(f.beads[1], QPointF(layout.nodes[0].rect.right(), layout.nodes[0].rect.center().y()));
    EXPECT_EQ(f.wires.size(), 3);
    for (int tip : {2, 3}) {
        // Wire 0 is the lead wire, so the tips at beads 2 and 3 belong to wires 1 and 2.
        EXPECT_EQ(f.beads[tip], f.wires[tip - 1].currentPosition());
        EXPECT_DOUBLE_EQ(f.beadDiameters[tip], 16); // beads are full size past a quarter of the wire
    }
    EXPECT_TRUE(f.nodes.size() == 1); // the second column's tiles open from 3.2
}
