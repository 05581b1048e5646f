#pragma once

#include <QList>
#include <QStringList>

namespace GlassIntroKit {

// A node-and-link graph of symbols. After construction there are at most eight nodes and every link runs
// forwards between existing nodes, each link once, in the order given.
struct GlassIntroGraph {
    struct Link {
        int from;
        int to;
        bool operator==(const Link &) const = default;
    };

    static constexpr int maximumNodeCount = 8;

    GlassIntroGraph() = default;
    GlassIntroGraph(QStringList nodes, const QList<Link> &links);

    static GlassIntroGraph chain(const QStringList &nodes);
    static GlassIntroGraph branch(const QString &root, const QStringList &children);
    static GlassIntroGraph branching(const QStringList &nodes);
    static GlassIntroGraph diamond(const QString &start, const QStringList &middle, const QString &end);

    QStringList nodes;
    QList<Link> links;

    bool operator==(const GlassIntroGraph &) const = default;
};

} // namespace GlassIntroKit
