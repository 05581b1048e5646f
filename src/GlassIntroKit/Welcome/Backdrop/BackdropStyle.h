#pragma once

#include "GlassIntroKit/API/GlassIntroBackground.h"
#include "GlassIntroKit/Welcome/Model/IntroPicture.h"

#include <QColor>
#include <QImage>
#include <QList>
#include <QPointF>

#include <array>
#include <optional>

namespace GlassIntroKit {

// A 3 × 3 mesh of colours at control points in unit coordinates (y downwards), rows top to bottom.
struct BackdropMesh {
    std::array<QPointF, 9> points;
    std::array<QColor, 9> colors;
    bool operator==(const BackdropMesh &) const = default;
};

// The backdrop of one page: its mesh, the host's picture over it when there is one, and the plain colour
// shown instead when transparency is reduced.
struct BackdropStyle {
    std::array<QPointF, 9> points;
    std::array<QColor, 9> colors;
    std::optional<QImage> image;
    QColor solid;

    BackdropStyle(std::array<QPointF, 9> points, std::array<QColor, 9> colors, std::optional<QImage> image,
                  QColor solid);
    BackdropStyle(const GlassIntroBackground &background, IntroPicture picture);

    BackdropMesh mesh() const { return BackdropMesh{points, colors}; }
};

} // namespace GlassIntroKit
