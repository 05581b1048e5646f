/*
 * Makes the application icon as bitmaps and as SVG text, both from the shared artwork in the
 * fallback colour. Bitmaps go through FlowerView::paintFlower, while svg() spells out the same
 * layout itself, so the square's side, the stroke and the eye colour have to agree in both places.
 * Calling icon() renders each listed size before the theme is asked, as the fallback has to be
 * passed in.
 */
#include "TarselMac/Mascot/MascotAppIcon.h"

#include "TarselMac/Appearance/HexColor.h"
#include "TarselMac/Mascot/FlowerArtwork.h"
#include "TarselMac/Mascot/FlowerView.h"

#include <QPainter>

namespace TarselMac::MascotAppIcon {

namespace {

// Laid out as FlowerView lays it out: a 224-unit square around the artwork's origin, upright eyes.
constexpr int artworkSide = 224;
constexpr double eyeTilt = 0;

// Six significant digits without trailing zeros, with a dot in any locale: -112.0 becomes "-112"
// and 10.5 stays "10.5".
QString number(double value)
{
    return QString::number(value, 'g', 6);
}

} // namespace

const QList<int> &pngSides()
{
    static const QList<int> sides{16, 22, 24, 32, 48, 64, 128, 256, 512};
    return sides;
}

QImage render(int side)
{
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    FlowerView::paintFlower(painter, QSizeF(side, side), colorFromHex(FlowerArtwork::flowerFallbackHex),
                            eyeTilt);
    painter.end();
    // Painting uses premultiplied alpha; callers get straight alpha instead.
    return image.convertToFormat(QImage::Format_ARGB32);
}

QByteArray svg()
{
    const QString color = FlowerArtwork::flowerFallbackHex.toString();
    const double half = artworkSide / 2.0;
    const double eyeWidth = FlowerArtwork::eyeWidth;
    const double eyeHeight = FlowerArtwork::eyeHeight;
    QString eyes;
    for (const QPointF &eye : FlowerArtwork::eyes()) {
        // SVG places a rectangle by its top left corner, so the eye at (-15, -2) gets x -25.5 and
        // y -24, with a corner radius of 10.5.
        eyes += QStringLiteral(
                    "  <rect x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\" rx=\"%5\" fill=\"#f9f9f9\"/>\n")
                    .arg(number(eye.x() - eyeWidth / 2), number(eye.y() - eyeHeight / 2), number(eyeWidth),
                         number(eyeHeight), number(eyeWidth / 2));
    }
    // The viewBox starts at -112 on both axes and spans 224, which puts the artwork's origin in
    // the middle.
    const QString document =
        QStringLiteral(
            "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%1\" height=\"%1\" "
            "viewBox=\"%2 %2 %1 %1\">\n"
            "  <path fill=\"%3\" stroke=\"%3\" stroke-opacity=\"0.85\" stroke-width=\"2\" d=\"%4\"/>\n"
            "%5</svg>\n")
            .arg(QString::number(artworkSide), number(-half), color, FlowerArtwork::bodyPath.toString(),
                 eyes);
    return document.toUtf8();
}

QIcon icon()
{
    QIcon drawn;
    for (const int side : pngSides())
        drawn.addPixmap(QPixmap::fromImage(render(side)));
    return QIcon::fromTheme(QLatin1String(themeName), drawn);
}

} // namespace TarselMac::MascotAppIcon
