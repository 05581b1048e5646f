#pragma once

#include <QPainterPath>
#include <QPointF>
#include <QString>

namespace GlassIntroKit {

// Words as vector outlines in the kit's own rounded light font, and their perspective projection.
struct GlassLettering {
    // Outlines are laid out at this pixel size and scaled: small sizes would otherwise snap to the
    // font's hinted metrics.
    static constexpr double layoutSize = 1000;

    // The font's family, registered from the kit's resources on first use.
    static QString family();
    // The word as laid out at layoutSize, baseline at y 0, pen starting at x 0, y downwards.
    static QPainterPath laidOut(const QString &text);
    // The word at the pixel size, its bounding box centred on the origin; empty for an empty word.
    static QPainterPath path(const QString &text, double size);
    // Every point of the outline rolled, turned about the vertical then the horizontal axis, pushed back
    // by the depth and seen in perspective from the distance, then moved to the position.
    static QPainterPath project(const QPainterPath &path, double turnX, double turnY, double roll,
                                double depth, double distance, const QPointF &position);
};

} // namespace GlassIntroKit
