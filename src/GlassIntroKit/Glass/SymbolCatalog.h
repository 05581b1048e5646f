#pragma once

#include <QColor>
#include <QImage>
#include <QRectF>
#include <QString>
#include <QStringList>

class QPainter;

namespace GlassIntroKit {

// The kit's own symbol pictures, by symbol name. The names form a fixed table: a name is only ever looked
// up, never turned into a path, and an unknown name has no picture.
struct SymbolCatalog {
    // Registers the kit's compiled-in resources (symbols and the lettering font); safe to call often.
    static void ensureResources();
    static QStringList names();
    static bool contains(const QString &name);
    // Paints the symbol fitted into the rectangle (aspect kept, centred) in the colour; false when the name
    // is unknown (nothing is painted).
    static bool paint(QPainter &painter, const QString &name, const QRectF &rect, const QColor &color);
    // The symbol as an image of the given logical size and pixel ratio; a null image for an unknown name.
    static QImage image(const QString &name, const QSizeF &size, qreal devicePixelRatio, const QColor &color);
};

} // namespace GlassIntroKit
