/*
 * Paints the mascot on the widget or into a pixmap, with paintFlower as the one routine that draws
 * it. Both ways first draw at full opacity into a transparent layer sized in device pixels, then
 * copy that layer with the idle or busy opacity. The setters store a changed value and schedule a
 * repaint, and the eye tilt stays as constructed.
 */
#include "TarselMac/Mascot/FlowerView.h"

#include "TarselMac/Appearance/HexColor.h"
#include "TarselMac/Mascot/FlowerArtwork.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <algorithm>

namespace TarselMac {

namespace {

// The artwork is laid out on a 224-unit square around its origin.
constexpr double artworkSide = 224;
// Both apply in artwork units, so the line thins as the view shrinks. MascotAppIcon::svg repeats
// these values as literals, and they must change together for the two drawings to match.
constexpr double strokeOpacity = 0.85;
constexpr double strokeWidth = 2;

// The outline is the same for each view and colour, so one path is built on first use and shared.
const QPainterPath &bodyPainterPath()
{
    static const QPainterPath path = FlowerArtwork::painterPath(FlowerArtwork::body());
    return path;
}

} // namespace

FlowerView::FlowerView(std::optional<QString> colorName, bool busy, double eyeTilt, QWidget *parent)
    : QWidget(parent)
    , m_colorName(std::move(colorName))
    , m_busy(busy)
    , m_eyeTilt(eyeTilt)
{
    setObjectName(QStringLiteral("flowerView"));
    setAccessibleName(QStringLiteral("Tarsel Flower mascot"));
    // The flower leaves the corners uncovered, so Qt must still paint what lies behind the widget.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setAutoFillBackground(false);
}

void FlowerView::setColorName(std::optional<QString> colorName)
{
    if (colorName == m_colorName)
        return;
    m_colorName = std::move(colorName);
    update();
}

void FlowerView::setBusy(bool busy)
{
    if (busy == m_busy)
        return;
    m_busy = busy;
    update();
}

QColor FlowerView::color() const
{
    return colorFor(m_colorName);
}

QColor FlowerView::colorFor(const std::optional<QString> &colorName)
{
    return colorFromHex(FlowerArtwork::agentColorHex(colorName.value_or(QString())));
}

QPixmap FlowerView::picture(const std::optional<QString> &colorName, bool busy, double eyeTilt, int side,
                            double devicePixelRatio)
{
    // The image is sized in device pixels but painted in logical ones: side 40 at ratio 2 gives 80
    // by 80 pixels, and setting the ratio lets paintFlower keep working with 40.
    QImage layer(QSize(side, side) * devicePixelRatio, QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(devicePixelRatio);
    layer.fill(Qt::transparent);
    {
        // The inner scope ends this painter before the layer is read below.
        QPainter painter(&layer);
        paintFlower(painter, QSizeF(side, side), colorFor(colorName), eyeTilt);
    }
    QPixmap pixmap(layer.size());
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setOpacity(busy ? 1.0 : idleOpacity);
    painter.drawImage(QPointF(0, 0), layer);
    return pixmap;
}

void FlowerView::paintFlower(QPainter &painter, QSizeF size, const QColor &color, double eyeTilt)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(size.width() / 2, size.height() / 2);
    // The shorter side decides, so the flower is not distorted: a 112 by 150 area gives 112 / 224
    // = 0.5, and the spare height is split evenly by the translation above.
    const double scale = std::min(size.width(), size.height()) / artworkSide;
    painter.scale(scale, scale);

    const QPainterPath &path = bodyPainterPath();
    painter.fillPath(path, color);
    QColor stroke = color;
    // The stroke straddles the outline, so its outer half shows the background through slightly.
    stroke.setAlphaF(strokeOpacity);
    painter.strokePath(path, QPen(stroke, strokeWidth));

    // A rounded rectangle whose corner radius is half its width: an upright pill.
    const QColor eyeColor = colorFromHex(u"#f9f9f9");
    const double radius = FlowerArtwork::eyeWidth / 2;
    for (const QPointF &eye : FlowerArtwork::eyes()) {
        painter.save();
        // Moving to the eye before rotating tilts it about its own centre; the other order would
        // swing it around the artwork's origin.
        painter.translate(eye);
        painter.rotate(eyeTilt);
        QPainterPath pill;
        pill.addRoundedRect(
            QRectF(-radius, -FlowerArtwork::eyeHeight / 2, FlowerArtwork::eyeWidth, FlowerArtwork::eyeHeight),
            radius, radius);
        painter.fillPath(pill, eyeColor);
        painter.restore();
    }
    painter.restore();
}

void FlowerView::paintEvent(QPaintEvent *)
{
    // An empty size would give a null image, on which a painter cannot start.
    if (width() <= 0 || height() <= 0)
        return;
    // The stroke overlaps the fill, so the opacity applies to the finished drawing, not to each part.
    const qreal ratio = devicePixelRatioF();
    // toSize rounds, so a width of 33 at ratio 1.5 becomes 50 pixels rather than 49.
    QImage layer((QSizeF(size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(ratio);
    layer.fill(Qt::transparent);
    {
        QPainter layerPainter(&layer);
        paintFlower(layerPainter, QSizeF(size()), color(), m_eyeTilt);
    }
    QPainter painter(this);
    painter.setOpacity(drawnOpacity());
    painter.drawImage(QPointF(0, 0), layer);
}

} // namespace TarselMac

#include "moc_FlowerView.cpp"
