/*
 * Turns a graph into tile rectangles in three passes: links decide each node's column, the
 * parents' positions decide the order within a column, and the fullest column and the column count
 * decide one common scale. Each pass relies on the one before, and the order pass must go from
 * left to right because it reads positions already settled in earlier columns.
 */
#include "GlassIntroKit/Welcome/Motions/Graph/GraphLayout.h"

#include "GlassIntroKit/API/GlassIntroPage.h"

#include <algorithm>
#include <numeric>
#include <vector>

namespace GlassIntroKit {

GraphLayout::GraphLayout(const GlassIntroGraph &given, const QSizeF &canvasSize, const QPointF &center)
{
    const GlassIntroGraph graph =
        given.nodes.isEmpty() ? GlassIntroGraph::branching(GlassIntroPage::defaultNodeSymbols()) : given;
    const int count = int(graph.nodes.size());
    links = graph.links;

    // Columns: each node one further than its furthest predecessor.
    std::vector<int> column(size_t(count), 0);
    QList<GlassIntroGraph::Link> byTarget = graph.links;
    // With links sorted by target, one pass finds the longest chains, provided each link runs from
    // a lower to a higher node index: a source's column is then final before it is read. Links
    // 0-1, 0-2, 1-3 and 2-3 give columns 0, 1, 1 and 2.
    std::stable_sort(
        byTarget.begin(), byTarget.end(),
        [](const GlassIntroGraph::Link &a, const GlassIntroGraph::Link &b) { return a.to < b.to; });
    // Both ends index the vector directly, so they must be valid node indices.
    for (const GlassIntroGraph::Link &link : byTarget)
        column[size_t(link.to)] = std::max(column[size_t(link.to)], column[size_t(link.from)] + 1);
    columnCount = count == 0 ? 1 : *std::max_element(column.begin(), column.end()) + 1;

    // Order within a column: near the mean position of the parents; roots keep their graph order.
    std::vector<double> position(size_t(count), 0);
    std::vector<int> members(size_t(columnCount), 0);
    for (int m = 0; m < columnCount; ++m) {
        std::vector<std::pair<double, int>> keyed;
        for (int j = 0; j < count; ++j) {
            if (column[size_t(j)] != m)
                continue;
            double sum = 0;
            int parents = 0;
            for (const GlassIntroGraph::Link &link : graph.links)
                if (link.to == j) {
                    sum += position[size_t(link.from)];
                    ++parents;
                }
            // A node with parents in rows 0 and 1 gets the key 0.5. Equal keys keep index order,
            // as nodes are gathered by index and the sort is stable.
            keyed.push_back({parents ? sum / parents : double(j), j});
        }
        std::stable_sort(keyed.begin(), keyed.end(),
                         [](const auto &a, const auto &b) { return a.first < b.first; });
        // The rank replaces the key, so positions are whole rows when the next column averages
        // them.
        for (size_t k = 0; k < keyed.size(); ++k)
            position[size_t(keyed[k].second)] = double(k);
        members[size_t(m)] = int(keyed.size());
    }

    const bool compact = canvasSize.width() < 640;
    const double w = compact ? 72 : 92, h = compact ? 46 : 56, r = compact ? 58 : 68, g = compact ? 64 : 140;
    const double inset = compact ? 48 : 160, phi = compact ? 0.42 : 0.46;
    const double available = canvasSize.width() - inset;
    const double columns = columnCount;
    const double rows = count == 0 ? 1 : *std::max_element(members.begin(), members.end());

    // Gaps shrink to as little as a third before the whole graph is scaled.
    double q = available - w * columns;
    // Skipped for a single column, which has no gaps and would divide by zero.
    if (g * (columns - 1) > 1)
        q = q / (g * (columns - 1));
    // At 800 wide, 640 is available. Four columns leave 272 for 420 of gaps, so the gaps shrink to
    // 0.65 of their size and all fits unscaled; six columns would need 0.13, stop at a third, and
    // are scaled by about 0.81.
    const double gap = g * (q <= 1.0 / 3 ? 1.0 / 3 : (q > 1 ? 1 : q));
    const double total = w * columns + gap * (columns - 1);
    const double tall = h * rows + r * (rows - 1);
    const double a = total > 1 ? available / total : available;
    const double b = tall > 1 ? canvasSize.height() * phi / tall : canvasSize.height() * phi;
    // The 1.0 keeps a small graph from being enlarged.
    const double s = std::min({1.0, a, b});

    const double left = center.x() - total * s / 2;
    const double pitch = (w + gap) * s, rowPitch = (h + r) * s;
    for (int i = 0; i < count; ++i) {
        const int c = column[size_t(i)];
        const double n = members[size_t(c)];
        // Subtracting (n - 1) / 2 centres the column vertically: two nodes sit half a row pitch
        // above and below the centre.
        nodes.append(Node{graph.nodes[i], c,
                          QRectF(left + c * pitch,
                                 center.y() + (position[size_t(i)] - (n - 1) / 2) * rowPitch - h * s / 2,
                                 w * s, h * s)});
    }
    nodeSize = QSizeF(w * s, h * s);
}

QList<GlassIntroGraph::Link> GraphLayout::linksInto(int c) const
{
    QList<GlassIntroGraph::Link> into;
    for (const GlassIntroGraph::Link &link : links)
        if (link.to >= 0 && link.to < nodes.size() && nodes[link.to].column == c)
            into.append(link);
    return into;
}

} // namespace GlassIntroKit
