/*
 * Pins graph placement to exact coordinates: a graph, a canvas size and a centre point go in, and
 * placed nodes, their columns and the links between columns are read back. Each test builds its
 * own layouts, so nothing is shared and order does not matter. Where the canvas is roomy the
 * expected figures rest on a 92 by 56 node, a row pitch of 124 and a column pitch of 232, so
 * changing one of those measures moves the numbers here as well.
 */
#include "GlassIntroKit/Welcome/Motions/Graph/GraphLayout.h"
#include "GlassIntroKit/API/GlassIntroPage.h"

#include <gtest/gtest.h>

using namespace GlassIntroKit;

TEST(GraphLayout, ADiamondFallsIntoThreeColumnsAroundTheCentre)
{
    const GraphLayout layout(GlassIntroGraph::diamond("a", {"b", "c"}, "d"), QSizeF(1000, 800),
                             QPointF(500, 312));
    EXPECT_EQ(layout.columnCount, 3);
    EXPECT_EQ(layout.nodeSize, QSizeF(92, 56));
    // The middle column starts at 500 - 46 = 454 and its neighbours 232 to either side, at 222 and
    // 686. Its two rows are centred 62 above and below 312, which puts their tops at 222 and 346.
    const QList<QPointF> corners{{222, 284}, {454, 222}, {454, 346}, {686, 284}};
    const QList<int> columns{0, 1, 1, 2};
    ASSERT_EQ(layout.nodes.size(), 4);
    for (int i = 0; i < 4; ++i) {
        // Qt compares QRectF, QPointF and QSizeF with a small tolerance, so EXPECT_EQ is usable on
        // computed coordinates.
        EXPECT_EQ(layout.nodes[i].rect, QRectF(corners[i], QSizeF(92, 56))) << i;
        EXPECT_EQ(layout.nodes[i].column, columns[i]) << i;
    }
    EXPECT_TRUE(layout.linksInto(0).isEmpty());
    EXPECT_EQ(layout.linksInto(1), (QList<GlassIntroGraph::Link>{{0, 1}, {0, 2}}));
    EXPECT_EQ(layout.linksInto(2), (QList<GlassIntroGraph::Link>{{1, 3}, {2, 3}}));
    // The diamond has columns 0 to 2; column 3 is past the end and gives an empty list, just as
    // the root column does.
    EXPECT_TRUE(layout.linksInto(3).isEmpty());
}

TEST(GraphLayout, ALongChainShrinksItsGapsThenScalesToTheWidth)
{
    const GraphLayout layout(GlassIntroGraph::chain({"a", "b", "c", "d", "e", "f", "g", "h"}),
                             QSizeF(500, 800), QPointF(250, 300));
    EXPECT_EQ(layout.columnCount, 8);
    const double gap = 64.0 / 3;
    EXPECT_NEAR(layout.nodes[1].rect.left() - layout.nodes[0].rect.right(), gap * 0.623162, 1e-5);
    // Eight nodes of 72 and seven gaps of 21.33 need about 725.33, but 500 less 24 at each side
    // leaves 452. Nodes and gaps therefore share the factor 452 / 725.33 = 0.623162.
    EXPECT_NEAR(layout.nodeSize.width() / 72, 452 / (72 * 8 + gap * 7), 1e-12);
    EXPECT_NEAR(layout.nodeSize.width() / 72, 0.623162, 1e-6);
    EXPECT_NEAR(layout.nodes.first().rect.left(), 24, 1e-9);
    EXPECT_NEAR(layout.nodes.last().rect.right(), 476, 1e-9);
}

TEST(GraphLayout, RootsStackAndEqualParentsKeepNodeOrder)
{
    // Two roots without links: one column, a row pitch apart, centred on the point.
    const GraphLayout roots(GlassIntroGraph({"a", "b"}, {}), QSizeF(1000, 800), QPointF(500, 300));
    EXPECT_EQ(roots.columnCount, 1);
    EXPECT_EQ(roots.nodes[0].rect.center(), QPointF(500, 300 - 62));
    EXPECT_EQ(roots.nodes[1].rect.center(), QPointF(500, 300 + 62));
    // One node: centred at full size.
    const GraphLayout one(GlassIntroGraph({"a"}, {}), QSizeF(1000, 800), QPointF(400, 350));
    EXPECT_EQ(one.nodes[0].rect, QRectF(354, 322, 92, 56));
    // Children of one parent keep their order; a child of the lower parent sorts below.
    const GraphLayout tree(GlassIntroGraph({"r", "s", "x", "y", "z"}, {{0, 2}, {1, 3}, {0, 4}}),
                           QSizeF(1000, 800), QPointF(500, 300));
    // Nodes 2 and 4 hang from node 0 and node 3 from node 1, so the column reads 2, 4, 3 from the
    // top instead of following the indices.
    EXPECT_LT(tree.nodes[2].rect.top(), tree.nodes[4].rect.top());
    EXPECT_LT(tree.nodes[4].rect.top(), tree.nodes[3].rect.top());
    // Nothing to draw: the default branching graph of the default symbols.
    const GraphLayout fallback(GlassIntroGraph{}, QSizeF(1000, 800), QPointF(500, 300));
    ASSERT_EQ(fallback.nodes.size(), GlassIntroPage::defaultNodeSymbols().size());
    EXPECT_EQ(fallback.nodes[0].symbol, GlassIntroPage::defaultNodeSymbols().first());
    EXPECT_EQ(fallback.links, GlassIntroGraph::branching(GlassIntroPage::defaultNodeSymbols()).links);
}
