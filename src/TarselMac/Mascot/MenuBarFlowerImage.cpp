/*
 * Paints a mood's glyph in black on a transparent image and keeps the result by mood. draw()
 * follows the layering that MenuBarFlowerGlyph::isInk describes: the body, then the eyes and ring
 * cut out, then the dot on top. Later requests for the same mood skip the drawing.
 */
#include "TarselMac/Mascot/MenuBarFlowerImage.h"

#include "TarselMac/Mascot/MenuBarFlowerGlyph.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>

namespace TarselMac::MenuBarFlowerImage {

using TarselMacCore::MascotMood;

namespace {

QImage draw(MascotMood mood)
{
    const MenuBarFlowerGlyph glyph = MenuBarFlowerGlyph::make(mood, QSizeF(canvasPoints, canvasPoints));
    // 18 points at ratio 2 give 36 pixels a side, and the image's ratio lets the glyph's point
    // coordinates be used unchanged.
    const QSize pixels = (glyph.canvas * pixelRatio).toSize();
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(pixelRatio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.fillPath(glyph.bodyPath(), Qt::black);
    // The eyes, and a ring around the dot, are punched out of the body.
    painter.setCompositionMode(QPainter::CompositionMode_Clear);
    // Clear mode erases whatever the path covers, so the black brush has no effect on the colour.
    for (const MenuBarFlowerGlyph::Eye &eye : glyph.eyes)
        painter.fillPath(glyph.eyePath(eye), Qt::black);
    if (glyph.badge) {
        QPainterPath ring;
        ring.addEllipse(
            glyph.badge->adjusted(-glyph.badgeGap, -glyph.badgeGap, glyph.badgeGap, glyph.badgeGap));
        painter.fillPath(ring, Qt::black);
        // Still in clear mode, the dot would be erased instead of drawn.
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        QPainterPath dot;
        dot.addEllipse(*glyph.badge);
        painter.fillPath(dot, Qt::black);
    }
    painter.end();
    image.setText(QStringLiteral("Description"), QStringLiteral("Tarsel Flower"));
    return image;
}

} // namespace

QImage image(MascotMood mood)
{
    // Only the GUI thread paints the tray, so the cache needs no lock.
    static QHash<int, QImage> cache;
    const auto found = cache.constFind(int(mood));
    if (found != cache.constEnd())
        return *found;
    // QImage shares its pixels implicitly, so returning the cached one by value does not copy
    // them.
    return *cache.insert(int(mood), draw(mood));
}

} // namespace TarselMac::MenuBarFlowerImage
