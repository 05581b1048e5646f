#pragma once

#include "GlassIntroKit/API/GlassIntroGraph.h"

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

namespace GlassIntroKit {

// Where the tiles of a graph page rest: nodes in columns by their longest chain of predecessors, ordered
// within a column near their parents, scaled as a whole to fit the canvas and centred on a point.
struct GraphLayout {
    struct Node {
        QString symbol;
        int column;
        QRectF rect;
        bool operator==(const Node &) const = default;
    };

    QList<Node> nodes;
    QList<GlassIntroGraph::Link> links;
    int columnCount = 1;
    QSizeF nodeSize;

    // A graph without nodes is laid out as the default branching graph of the default node symbols.
    GraphLayout(const GlassIntroGraph &graph, const QSizeF &canvasSize, const QPointF &center);

    // The links whose target lies in the column, in the graph's order.
    QList<GlassIntroGraph::Link> linksInto(int column) const;
};

} // namespace GlassIntroKit
