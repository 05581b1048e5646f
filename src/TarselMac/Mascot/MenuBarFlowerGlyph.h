#pragma once

#include "TarselMacCore/Mascot/MascotTrayState.h"

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <optional>

class QPainterPath;

namespace TarselMac {

// The one-colour mascot for the tray, laid out from the flower artwork on a small canvas (points, y
// downward): the eyes and a corner dot change with the mood.
struct MenuBarFlowerGlyph {
    struct Eye {
        QPointF center;
        QSizeF size;
        double tiltDegrees = 0;
        bool operator==(const Eye &) const = default;
    };

    QSizeF canvas;
    double scale = 1; // artwork units to points
    QPointF origin;   // where the artwork's (0, 0) lies
    QList<Eye> eyes;  // in artwork order
    std::optional<QRectF> badge;
    double badgeGap = 0; // the transparent ring around the dot

    bool operator==(const MenuBarFlowerGlyph &) const = default;

    // The smallest rectangle holding every point of the outline, control points included.
    static const QRectF &artworkBounds();
    static MenuBarFlowerGlyph make(TarselMacCore::MascotMood mood, QSizeF canvas);

    QPainterPath bodyPath() const;
    // A pill of the eye's size, tilted about its centre.
    QPainterPath eyePath(const Eye &eye) const;
    // Whether the drawn glyph covers this canvas point: inside the body, outside the eyes and outside the
    // ring that separates the dot.
    bool isInk(QPointF point) const;
};

} // namespace TarselMac
