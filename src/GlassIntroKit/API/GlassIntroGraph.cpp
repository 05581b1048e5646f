/*
 * Builds small symbol graphs in a few fixed shapes. The factories list their links without
 * checking limits, and the constructor they end in cuts the nodes and drops the links that no
 * longer fit.
 */
#include "GlassIntroKit/API/GlassIntroGraph.h"

namespace GlassIntroKit {

GlassIntroGraph::GlassIntroGraph(QStringList givenNodes, const QList<Link> &givenLinks)
    : nodes(std::move(givenNodes))
{
    // Must come before the links are checked, since the loop compares them with the shortened
    // list.
    if (nodes.size() > maximumNodeCount)
        nodes = nodes.mid(0, maximumNodeCount);
    for (const Link &link : givenLinks) {
        // Requiring from < to rules out loops on a node and cycles, and together with the upper
        // limit on to it also bounds from.
        if (link.from < 0 || link.from >= link.to || link.to >= nodes.size() || links.contains(link))
            continue;
        links.append(link);
    }
}

GlassIntroGraph GlassIntroGraph::chain(const QStringList &nodes)
{
    QList<Link> links;
    // Lists of no or one node give no links.
    for (int i = 0; i + 1 < nodes.size(); ++i)
        links.append({i, i + 1});
    return GlassIntroGraph(nodes, links);
}

GlassIntroGraph GlassIntroGraph::branch(const QString &root, const QStringList &children)
{
    QList<Link> links;
    for (int i = 1; i <= children.size(); ++i)
        links.append({0, i});
    return GlassIntroGraph(QStringList{root} + children, links);
}

GlassIntroGraph GlassIntroGraph::branching(const QStringList &nodes)
{
    // first() must not be called on an empty list.
    if (nodes.isEmpty())
        return GlassIntroGraph();
    return branch(nodes.first(), nodes.mid(1));
}

GlassIntroGraph GlassIntroGraph::diamond(const QString &start, const QStringList &middle, const QString &end)
{
    // The end node has index m + 1. Two middle nodes give the links 0-1, 1-3, 0-2 and 2-3; with
    // seven, the end would be the ninth node, so the constructor drops it and its links.
    const int m = int(middle.size());
    QList<Link> links;
    for (int i = 1; i <= m; ++i) {
        links.append({0, i});
        links.append({i, m + 1});
    }
    return GlassIntroGraph(QStringList{start} + middle + QStringList{end}, links);
}

} // namespace GlassIntroKit
