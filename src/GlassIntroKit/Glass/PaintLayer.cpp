/*
 * Draws content into a transparent offscreen image first, then puts the result onto the caller's
 * painter in one draw, so overlapping shapes fade, blur or get masked as a single picture. Each
 * effect derives the layer's pixel scale from the painter, makes the image, opens a second painter
 * on it in the caller's logical coordinates, runs the callback and draws the image back. The inner
 * painters live in their own scopes, so they have finished with an image before its pixels are
 * blurred or drawn.
 */
#include "GlassIntroKit/Glass/PaintLayer.h"

#include "GlassIntroKit/Glass/BoxBlur.h"

#include <QPaintDevice>
#include <QPainter>

#include <cmath>

namespace GlassIntroKit {

QImage PaintLayer::make(const QRectF &rect, qreal devicePixelRatio)
{
    // Rounded up so a partly covered last pixel is kept, and at least 1 so an empty rectangle
    // still gives a valid image: 10.2 wide at ratio 2 gives 21 pixels.
    const QSize pixels(std::max(1, int(std::ceil(rect.width() * devicePixelRatio))),
                       std::max(1, int(std::ceil(rect.height() * devicePixelRatio))));
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(devicePixelRatio);
    // A new QImage holds uninitialised pixels, so the layer has to be cleared before anything is
    // composited on it.
    image.fill(Qt::transparent);
    return image;
}

void PaintLayer::begin(QPainter &layerPainter, QImage &image, const QRectF &rect)
{
    layerPainter.begin(&image);
    layerPainter.setRenderHint(QPainter::Antialiasing);
    layerPainter.setRenderHint(QPainter::SmoothPixmapTransform);
    // QPainter maps logical coordinates by an image's pixel ratio only when the ratio is above 1; a layer
    // under a shrinking transform has a ratio below 1 and would be drawn unscaled, off to one side.
    const qreal applied = layerPainter.deviceTransform().m11();
    const qreal ratio = image.devicePixelRatio();
    // Only the missing part is added: a ratio of 0.5 left at 1 by the painter scales by 0.5, while
    // a ratio of 2 already applied adds nothing.
    if (applied > 0 && ratio != applied)
        layerPainter.scale(ratio / applied, ratio / applied);
    layerPainter.translate(-rect.topLeft());
}

qreal PaintLayer::ratioOf(const QPainter &painter)
{
    const QPaintDevice *device = painter.device();
    return device ? device->devicePixelRatioF() : 1.0;
}

// Layers are made in device space of the painter's current transform scale, so that a scaled painter
// still gets sharp layers.
static qreal layerScale(const QPainter &painter)
{
    const QTransform t = painter.worldTransform();
    // The root of the area factor: scaling by 2 on both axes has determinant 4 and gives 2, and a
    // pure rotation gives 1.
    const qreal scale = std::sqrt(std::abs(t.determinant()));
    return PaintLayer::ratioOf(painter) * (scale > 0.0 ? scale : 1.0);
}

void PaintLayer::group(QPainter &painter, const QRectF &rect, double opacity, double blur,
                       const std::function<void(QPainter &)> &draw)
{
    // Written as a negation so that a NaN opacity is turned away too.
    if (!(opacity > 0.0) || rect.isEmpty())
        return;
    if (opacity >= 1.0 && !(blur > 0.0)) {
        painter.save();
        draw(painter);
        painter.restore();
        return;
    }
    const qreal scale = layerScale(painter);
    // Three standard deviations of room on every side: a blur of 4 turns a width of 100 into 124.
    const QRectF area = blur > 0.0 ? rect.adjusted(-3 * blur, -3 * blur, 3 * blur, 3 * blur) : rect;
    QImage image = make(area, scale);
    {
        QPainter layer;
        begin(layer, image, area);
        draw(layer);
    }
    if (blur > 0.0)
        BoxBlur::blur(image, blur * scale);
    painter.save();
    // Multiplied, not replaced, so nested groups combine: 0.5 inside 0.5 gives 0.25.
    painter.setOpacity(painter.opacity() * std::min(1.0, opacity));
    painter.drawImage(area, image);
    painter.restore();
}

void PaintLayer::masked(QPainter &painter, const QRectF &rect, const std::function<void(QPainter &)> &draw,
                        const std::function<void(QPainter &)> &mask)
{
    if (rect.isEmpty())
        return;
    const qreal scale = layerScale(painter);
    QImage image = make(rect, scale);
    {
        QPainter layer;
        begin(layer, image, rect);
        draw(layer);
        // From here on, drawing only multiplies what the layer holds by the alpha drawn over it,
        // so the mask's colours have no effect.
        layer.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        QImage maskImage = make(rect, scale);
        {
            QPainter maskPainter;
            begin(maskPainter, maskImage, rect);
            mask(maskPainter);
        }
        layer.drawImage(rect, maskImage);
    }
    painter.drawImage(rect, image);
}

void PaintLayer::shadow(QPainter &painter, const QRectF &rect, const QColor &color, double radius,
                        const QPointF &offset, const std::function<void(QPainter &)> &draw)
{
    if (color.alpha() == 0 || rect.isEmpty())
        return;
    const qreal scale = layerScale(painter);
    const double margin = 3.0 * std::max(0.0, radius) + 1.0;
    const QRectF area = rect.adjusted(-margin, -margin, margin, margin);
    QImage image = make(area, scale);
    {
        QPainter layer;
        begin(layer, image, area);
        draw(layer);
        // The fill takes over the drawn alpha and drops the drawn colours, leaving a flat
        // silhouette.
        layer.setCompositionMode(QPainter::CompositionMode_SourceIn);
        layer.fillRect(area, color);
    }
    // A shadow's radius reaches about two standard deviations.
    BoxBlur::blur(image, 0.5 * radius * scale);
    painter.drawImage(area.translated(offset), image);
}

} // namespace GlassIntroKit
