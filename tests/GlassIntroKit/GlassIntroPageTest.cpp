/*
 * Checks the values that graph factories and page builders produce, without any window or clock.
 * The graph cases fix which links survive, in what order, and the limit of eight nodes. The page
 * cases fix which symbols and graph each kind of page ends up with when its input is given, empty
 * or too long. The last test covers scene defaults and the modifiers that return changed copies.
 */
#include "GlassIntroKit/API/GlassIntroPage.h"
#include "PageContext.h"

#include <gtest/gtest.h>

using namespace GlassIntroKit;
using Link = GlassIntroGraph::Link;

namespace {

// Builds the links of a star around node 0: three children give 0-1, 0-2 and 0-3, and zero gives
// an empty list.
QList<Link> fromRoot(int children)
{
    QList<Link> links;
    for (int i = 1; i <= children; ++i)
        links.append({0, i});
    return links;
}

} // namespace

TEST(GlassIntroGraph, FiltersLinksInOrderAndKeepsEightNodes)
{
    struct Case {
        const char *name;
        GlassIntroGraph graph;
        QStringList nodes;
        QList<Link> links;
    };
    // In the filter case the first 0-1 and the final 1-2 stay; 1-0 is the same pair reversed, the
    // second 0-1 is a repeat, and 2-5 and -1-2 point outside the three nodes. A chain of ten has
    // nine links, but cutting it to eight nodes leaves the seven between them. Without middle
    // nodes a diamond keeps its two ends unlinked.
    const QList<Case> cases{
        {"filter",
         GlassIntroGraph({"a", "b", "c"}, {{0, 1}, {1, 0}, {0, 1}, {2, 5}, {-1, 2}, {1, 2}}),
         {"a", "b", "c"},
         {{0, 1}, {1, 2}}},
        {"chain of ten",
         GlassIntroGraph::chain(names(10)),
         names(8),
         {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}, {6, 7}}},
        {"chain of one", GlassIntroGraph::chain({"a"}), {"a"}, {}},
        {"branch", GlassIntroGraph::branch("r", {"x", "y"}), {"r", "x", "y"}, {{0, 1}, {0, 2}}},
        {"branching of none", GlassIntroGraph::branching({}), {}, {}},
        {"branching of nine", GlassIntroGraph::branching(names(9)), names(8), fromRoot(7)},
        {"diamond without middle", GlassIntroGraph::diamond("a", {}, "b"), {"a", "b"}, {}},
        {"diamond",
         GlassIntroGraph::diamond("a", {"x", "y"}, "b"),
         {"a", "x", "y", "b"},
         {{0, 1}, {1, 3}, {0, 2}, {2, 3}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.graph.nodes, c.nodes);
        // The order counts in this comparison: a diamond lists both links of one middle node
        // before those of the next.
        EXPECT_EQ(c.graph.links, c.links);
    }
}

TEST(GlassIntroPage, BuildersFillTheirDefaults)
{
    using V = GlassIntroPage::Visual;
    struct Case {
        const char *name;
        GlassIntroPage page;
        V visual;
        QStringList symbols;
        // Expected to be empty for every visual except graph, including physics, which takes the
        // default nodes only as symbols.
        std::optional<GlassIntroGraph> graph;
    };
    // Asked from the class rather than written out, so the cases below follow the default list if
    // it changes.
    const QStringList nodes = GlassIntroPage::defaultNodeSymbols();
    // With nine nodes the page keeps all nine symbols while its graph is cut to eight. An empty
    // list and a graph without nodes both fall back to the default nodes. Pages made by the
    // initialiser get defaults too: an icon page receives its two symbols, and a graph page given
    // a list branches from the first entry.
    const QList<Case> cases{
        {"greeting", GlassIntroPage::greetingPage("T", "M"), V::greeting, {}, std::nullopt},
        {"mark", GlassIntroPage::markPage("T", "M"), V::mark, {}, std::nullopt},
        {"symbols default", GlassIntroPage::symbolsPage("T", "M"), V::symbols,
         GlassIntroPage::defaultScatterSymbols(), std::nullopt},
        {"symbols given",
         GlassIntroPage::symbolsPage("T", "M", {"star.fill"}),
         V::symbols,
         {"star.fill"},
         std::nullopt},
        {"graph of nine", GlassIntroPage::graphPage("T", "M", names(9)), V::graph, names(9),
         GlassIntroGraph(names(8), fromRoot(7))},
        {"graph default", GlassIntroPage::graphPage("T", "M", QStringList{}), V::graph, nodes,
         GlassIntroGraph::branching(nodes)},
        {"graph without nodes", GlassIntroPage::graphPage("T", "M", GlassIntroGraph()), V::graph, nodes,
         GlassIntroGraph(nodes, {{0, 1}, {0, 2}})},
        {"graph given",
         GlassIntroPage::graphPage("T", "M", GlassIntroGraph::chain({"a", "b"})),
         V::graph,
         {"a", "b"},
         GlassIntroGraph::chain({"a", "b"})},
        {"physics", GlassIntroPage::physicsPage("T", "M"), V::physics, nodes, std::nullopt},
        {"icon",
         GlassIntroPage::iconPage("T", "M", "star.fill", "checkmark"),
         V::icon,
         {"star.fill", "checkmark"},
         std::nullopt},
        {"icon by initialiser",
         GlassIntroPage(V::icon, "T", "M"),
         V::icon,
         {"shippingbox.fill", "checkmark"},
         std::nullopt},
        {"scene", GlassIntroPage(V::scene, "T", "M"), V::scene, {}, std::nullopt},
        {"graph by initialiser with a list",
         GlassIntroPage(V::graph, "T", "M", {"a", "b", "c"}),
         V::graph,
         {"a", "b", "c"},
         GlassIntroGraph({"a", "b", "c"}, {{0, 1}, {0, 2}})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.page.visual, c.visual);
        EXPECT_EQ(c.page.symbols, c.symbols);
        EXPECT_EQ(c.page.graph, c.graph);
        EXPECT_TRUE(c.page.background.isAutomatic());
        EXPECT_FALSE(c.page.continueButton.has_value());
    }
}

TEST(GlassIntroPage, CentreSceneAndModifiers)
{
    // The symbol list is empty on purpose, to show that the centre symbol is kept independently of
    // it.
    const GlassIntroPage symbols = GlassIntroPage::symbolsPage("T", "M", {}, QStringLiteral("star.fill"));
    EXPECT_EQ(symbols.centerSymbol, QStringLiteral("star.fill"));
    EXPECT_FALSE(GlassIntroPage::symbolsPage("T", "M").centerSymbol.has_value());

    const GlassIntroScene scene = GlassIntroPage::scenePage("T", "M", GlassIntroScene{}).scene;
    EXPECT_EQ(scene.shape, GlassIntroScene::Shape::cube);
    EXPECT_EQ(scene.motion, GlassIntroScene::Motion::turntable());
    EXPECT_EQ(scene.motion.speed, 0.32);
    EXPECT_TRUE(scene.revealsRendering);
    EXPECT_TRUE(scene.isDraggable);
    EXPECT_EQ(scene.color, QColor::fromRgbF(0.91f, 0.9f, 0.88f));

    // Each modifier returns a new page, so calls can be chained and symbols can be checked for
    // changes afterwards.
    const GlassIntroPage labelled = symbols.withContinueButton(QStringLiteral("Next"))
                                        .withBackground(GlassIntroBackground::color(Qt::red));
    EXPECT_EQ(labelled.continueButton, QStringLiteral("Next"));
    EXPECT_FALSE(labelled.background.isAutomatic());
    // The original page keeps its own values.
    EXPECT_FALSE(symbols.continueButton.has_value());
    // Only the presence of the content function matters here, so it may return null.
    EXPECT_TRUE(GlassIntroPage::cardPage("T", "M", [] { return nullptr; }).customContent != nullptr);
}
