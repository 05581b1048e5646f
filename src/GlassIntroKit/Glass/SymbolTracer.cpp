/*
 * Turns a grid of coverage values into a vector outline by marching squares. The image's alpha is
 * packed into a mask, each cell of four neighbouring points links the edges where coverage crosses
 * one half, and walking those links gives closed polygons. The polygons become one path, centred
 * on the origin and scaled so that its longer side is 1.
 */
#include "GlassIntroKit/Glass/SymbolTracer.h"

#include <QSet>

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

namespace GlassIntroKit {

CoverageMask CoverageMask::fromImage(const QImage &image)
{
    const QImage alpha = image.convertToFormat(QImage::Format_Alpha8);
    CoverageMask mask{alpha.width(), alpha.height(),
                      QByteArray(qsizetype(alpha.width()) * alpha.height(), 0)};
    // Copied row by row because QImage pads its scan lines to four bytes, while the mask is packed
    // at exactly its width.
    for (int y = 0; y < alpha.height(); ++y)
        std::copy_n(alpha.constScanLine(y), alpha.width(), mask.values.data() + qsizetype(y) * alpha.width());
    return mask;
}

QList<QPolygonF> SymbolTracer::contours(const CoverageMask &mask)
{
    // The loops below read every pixel, so a mask holding fewer values than its size claims yields
    // no contours.
    if (mask.width <= 0 || mask.height <= 0 || mask.values.size() < qsizetype(mask.width) * mask.height)
        return {};
    // A one-point empty border around the mask closes every contour inside the grid.
    const int stride = mask.width + 2;
    const int rows = mask.height + 2;
    std::vector<float> grid(size_t(stride) * rows, 0.0f);
    for (int y = 0; y < mask.height; ++y)
        for (int x = 0; x < mask.width; ++x)
            grid[size_t(y + 1) * stride + x + 1] = float(mask.at(x, y)) / 255.0f;

    // Edge 2k is the horizontal edge from grid point k to its right neighbour, 2k + 1 the vertical edge
    // down from it. Links are kept in the order they were made; walks start from the smallest edge.
    std::map<qint64, std::vector<qint64>> adjacency;
    // Stored both ways so a walk can go in either direction. A crossed edge lies between two cells
    // and is linked once by each, so it ends up with two neighbours.
    const auto link = [&adjacency](qint64 a, qint64 b) {
        adjacency[a].push_back(b);
        adjacency[b].push_back(a);
    };
    const auto value = [&grid, stride](int r, int c) { return double(grid[size_t(r) * stride + c]); };
    for (int r = 0; r <= mask.height; ++r) {
        for (int c = 0; c <= mask.width; ++c) {
            const double tl = value(r, c), tr = value(r, c + 1), br = value(r + 1, c + 1),
                         bl = value(r + 1, c);
            // One bit per covered corner, clockwise from the top left; exactly 0.5 counts as
            // uncovered. With both top corners covered g is 3, and the contour runs from the left
            // edge to the right one.
            const int g = (tl > 0.5 ? 1 : 0) | (tr > 0.5 ? 2 : 0) | (br > 0.5 ? 4 : 0) | (bl > 0.5 ? 8 : 0);
            // With a stride of 5, the cell at row 1, column 2 has top edge 14, left 15, right 17
            // and bottom 24. Neighbouring cells compute the same number for a shared edge, which
            // is what joins their links.
            const qint64 t = 2 * (qint64(r) * stride + c);
            const qint64 l = t + 1;
            const qint64 right = 2 * (qint64(r) * stride + c + 1) + 1;
            const qint64 b = 2 * (qint64(r + 1) * stride + c);
            // Settles the two diagonal cases: corners 1, 0.2, 1, 0.2 average 0.6 and join, while
            // 1, 0, 1, 0 average 0.5 and stay apart.
            const bool centreCovered = (tl + tr + br + bl) / 4 > 0.5;
            // A pattern and its inverse cross the same edges, so they share a case; 0 and 15 cross
            // none.
            switch (g) {
            case 1:
            case 14:
                link(l, t);
                break;
            case 2:
            case 13:
                link(t, right);
                break;
            case 3:
            case 12:
                link(l, right);
                break;
            case 4:
            case 11:
                link(right, b);
                break;
            case 6:
            case 9:
                link(t, b);
                break;
            case 7:
            case 8:
                link(l, b);
                break;
            case 5: // top-left and bottom-right covered: joined through a covered centre
                if (centreCovered) {
                    link(t, right);
                    link(b, l);
                } else {
                    link(l, t);
                    link(right, b);
                }
                break;
            case 10: // top-right and bottom-left covered
                if (centreCovered) {
                    link(l, t);
                    link(right, b);
                } else {
                    link(t, right);
                    link(b, l);
                }
                break;
            default:
                break;
            }
        }
    }

    const auto point = [&grid, stride](qint64 edge) {
        const qint64 k = edge / 2;
        const qint64 r = k / stride, c = k % stride;
        const double g = grid[size_t(k)];
        const bool vertical = edge % 2 == 1;
        const double h = vertical ? grid[size_t((r + 1) * stride + c)] : grid[size_t(k + 1)];
        // Places the point where coverage would reach one half: from 0 to 0.8 that is 0.625 of the
        // way along. Nearly equal ends use the middle, avoiding a division by almost zero.
        const double f = std::abs(h - g) > 0.000001 ? std::clamp((0.5 - g) / (h - g), 0.0, 1.0) : 0.5;
        return vertical ? QPointF(double(c), double(r) + f) : QPointF(double(c) + f, double(r));
    };

    QList<QPolygonF> result;
    QSet<qint64> visited;
    for (const auto &[start, unused] : adjacency) {
        if (visited.contains(start))
            continue;
        QPolygonF points;
        std::optional<qint64> previous;
        qint64 current = start;
        while (!visited.contains(current)) {
            visited.insert(current);
            points.append(point(current));
            std::optional<qint64> next;
            // The edge was linked, so its entry exists and this lookup inserts nothing into the
            // map being iterated.
            for (qint64 candidate : adjacency[current]) {
                if (candidate != previous && !visited.contains(candidate)) {
                    next = candidate;
                    break;
                }
            }
            if (!next)
                break;
            previous = current;
            current = *next;
        }
        // Fewer than three points enclose no area.
        if (points.size() > 2)
            result.append(points);
    }
    return result;
}

std::optional<QPainterPath> SymbolTracer::outline(const CoverageMask &mask)
{
    QPainterPath path;
    // The walks do not control their direction, so holes are told by nesting rather than by
    // winding.
    path.setFillRule(Qt::OddEvenFill);
    for (const QPolygonF &contour : contours(mask)) {
        path.moveTo(contour.first());
        for (qsizetype i = 1; i < contour.size(); ++i)
            path.lineTo(contour[i]);
        path.closeSubpath();
    }
    const QRectF box = path.boundingRect();
    const double side = std::max(box.width(), box.height());
    if (path.isEmpty() || !(side > 0))
        return std::nullopt;
    QTransform normalise;
    // QTransform applies the last call first: points are centred, then scaled. A 40 by 20 box ends
    // up spanning -0.5 to 0.5 across and -0.25 to 0.25 down, which also cancels the border's
    // one-point shift.
    normalise.scale(1 / side, 1 / side);
    normalise.translate(-box.center().x(), -box.center().y());
    QPainterPath normalised = normalise.map(path);
    normalised.setFillRule(Qt::OddEvenFill);
    return normalised.simplified();
}

} // namespace GlassIntroKit
