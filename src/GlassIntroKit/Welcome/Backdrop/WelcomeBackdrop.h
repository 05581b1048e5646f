#pragma once

#include "GlassIntroKit/Welcome/Backdrop/BackdropStyle.h"

#include <QSize>

class QPainter;

namespace GlassIntroKit {

// The soft backdrop behind the welcome's pictures: the mesh of the current page's style, with the host's
// pictures over it, or plain colours when transparency is reduced. `page` may be fractional while the
// welcome turns a page: meshes blend and pictures cross-fade between the neighbouring styles.
class WelcomeBackdrop {
public:
    using Points = std::array<QPointF, 9>;
    using Colors = std::array<QColor, 9>;

    static const Points duskPoints, nightPoints, stagePoints, circuitPoints, impactPoints, dawnPoints,
        oceanPoints;
    static const Colors duskColors, nightColors, stageColors, circuitColors, impactColors, dawnColors,
        oceanColors;

    // The second colour (the first of one, black of none) darkened by 0.35 of black in OKLab.
    static QColor solid(const QList<QColor> &colors);
    static QColor solid(const Colors &colors) { return solid(QList<QColor>(colors.begin(), colors.end())); }
    // A dark mesh with a glow, built around one colour.
    static Colors colors(const QColor &around);

    WelcomeBackdrop(QList<BackdropStyle> styles, double page, bool reducesMotion, bool reducesTransparency);

    // The mesh shown at the page: the neighbouring styles' meshes blended (points linearly, colours in
    // OKLab); the ocean mesh without styles.
    BackdropMesh meshAt() const;
    // Each style's picture opacity and blur radius at the page (opacity 0 for pages away from it).
    double imageOpacity(int index) const;
    double imageBlur(int index) const;
    double solidOpacity(int index) const;

    void paint(QPainter &painter, const QSizeF &size) const;
    // The mesh alone as a small image (a few pixels per point), for scaling up smoothly.
    static QImage rasterised(const BackdropMesh &mesh, const QSize &size);

private:
    QList<BackdropStyle> m_styles;
    double m_page;
    bool m_reducesMotion;
    bool m_reducesTransparency;
};

} // namespace GlassIntroKit
