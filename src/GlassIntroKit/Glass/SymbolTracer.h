#pragma once

#include "GlassIntroKit/Glass/CoverageMask.h"

#include <QList>
#include <QPainterPath>
#include <QPolygonF>

#include <optional>

namespace GlassIntroKit {

// Marching squares over a coverage mask at half coverage: the closed contours of what is covered, and the
// outline they make, centred on the origin with its larger side 1 and y downwards.
struct SymbolTracer {
    // The contours in the coordinates of the mask padded with one empty pixel on every side (pixel (x, y)
    // of the mask is the grid point (x + 1, y + 1)); contours of fewer than three points are dropped.
    static QList<QPolygonF> contours(const CoverageMask &mask);
    // None when nothing in the mask reaches half coverage. Holes stay holes: the contours are filled by
    // the even-odd rule and the result is a plain outline without overlaps.
    static std::optional<QPainterPath> outline(const CoverageMask &mask);
};

} // namespace GlassIntroKit
