#include "GlassIntroKit/Welcome/Rendering/SceneLayer.h"

#include "GlassIntroKit/Glass/BoxBlur.h"
#include "GlassIntroKit/Glass/PaintLayer.h"
#include "GlassIntroKit/Welcome/Rendering/HostContent.h"
#include "GlassIntroKit/Welcome/Rendering/PathShapes.h"
#include "GlassIntroKit/Welcome/Rendering/WelcomeScene.h"

#include <QLinearGradient>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace GlassIntroKit {

namespace {

// The copy, blurred, shown only below a vertical gradient from clear at `from` to opaque at `to`.
void blurredBand(QPainter &painter, const QImage &picture, double sigma, double from, double to)
{
    QImage band = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    BoxBlur::blurWide(band, sigma, BoxBlur::Edges::extend);
    {
        QPainter mask(&band);
        mask.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        QLinearGradient fade(0, 0, 0, band.height());
        fade.setColorAt(0, Qt::transparent);
        fade.setColorAt(from, Qt::transparent);
        fade.setColorAt(to, Qt::black);
        fade.setColorAt(1, Qt::black);
        mask.fillRect(band.rect(), fade);
    }
    painter.drawImage(QPointF(0, 0), band);
}

} // namespace

QImage SceneLayer::softened(const QImage &picture)
{
    QImage out = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Blur radii are in points of the canvas; the picture is a third of it.
    QPainter painter(&out);
    blurredBand(painter, picture, 14 * renderScale, 0.62, 0.86);
    blurredBand(painter, picture, 42 * renderScale, 0.76, 1.0);
    QLinearGradient dark(0, 0, 0, out.height());
    dark.setColorAt(0, Qt::transparent);
    dark.setColorAt(0.66, Qt::transparent);
    dark.setColorAt(1, QColor::fromRgbF(0, 0, 0, 0.38f));
    painter.fillRect(out.rect(), dark);
    return out;
}

QImage SceneLayer::rendered(const SceneSprite &scene, const QSizeF &canvas, qreal ratio)
{
    const QSize small(std::max(1, int(std::lround(canvas.width() * renderScale))),
                      std::max(1, int(std::lround(canvas.height() * renderScale))));
    const QImage picture = softened(renderWelcomeScene(WelcomeSceneArguments::of(scene, canvas), small));
    const QSize full(std::max(1, int(std::ceil(canvas.width() * ratio))),
                     std::max(1, int(std::ceil(canvas.height() * ratio))));
    QImage out = picture.scaled(full, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    out.setDevicePixelRatio(ratio);
    return out;
}

void SceneLayer::paint(QPainter &painter, const SceneSprite &scene, const QSizeF &canvas,
                       const WelcomeContent &content)
{
    if (!scene.isVisible())
        return;
    const qreal ratio = PaintLayer::ratioOf(painter);
    QImage picture;
    const std::optional<int> custom = scene.look.customPage;
    if (custom && *custom >= 0 && *custom < content.pages.size() && content.pages[*custom].customContent)
        picture = HostContent::render(content.pages[*custom].customContent, canvas, ratio);
    if (picture.isNull())
        picture = rendered(scene, canvas, ratio);
    const QRectF whole(QPointF(0, 0), canvas);
    painter.save();
    painter.setOpacity(painter.opacity() * std::min(scene.opacity, 1.0));
    if (!scene.lensDiameter) {
        painter.drawImage(whole, picture);
    } else {
        const QPainterPath lens = PathShapes::circle(scene.lensCenter, *scene.lensDiameter);
        PaintLayer::masked(
            painter, whole, [&](QPainter &p) { p.drawImage(whole, picture); },
            [&](QPainter &p) { p.fillPath(lens, Qt::black); });
    }
    painter.restore();
}

} // namespace GlassIntroKit
