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

// The copy, blurred, shown only below a vertical gradient from clear at `from` to opaque at `to`. Rows above
// `from` never show, so only the rows from there down, and the margin the blur reaches up from them, are
// blurred.
void blurredBand(QPainter &painter, const QImage &picture, double sigma, double from, double to)
{
    const int h = picture.height();
    // Three boxes reach about three deviations; the wide blur's half-size copy and its scaling back add a
    // pixel or two.
    const int margin = int(std::ceil(3 * sigma)) + 6;
    int top = std::clamp(int(std::floor(from * h)) - margin, 0, h);
    // An even first row keeps the half-size copy's pixels on the same pairs of rows as the whole picture's.
    top -= top % 2;
    QImage band =
        picture.copy(0, top, picture.width(), h - top).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    BoxBlur::blurWide(band, sigma, BoxBlur::Edges::extend);
    {
        QPainter mask(&band);
        mask.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        QLinearGradient fade(0, -top, 0, h - top);
        fade.setColorAt(0, Qt::transparent);
        fade.setColorAt(from, Qt::transparent);
        fade.setColorAt(to, Qt::black);
        fade.setColorAt(1, Qt::black);
        mask.fillRect(band.rect(), fade);
    }
    painter.drawImage(QPointF(0, top), band);
}

// The picture with a copy of its edge pixels around it, so that smooth scaling near the canvas's edges
// reads the edge and not the opposite side of a repeating texture.
QImage withEdgeRepeated(const QImage &picture)
{
    const int w = picture.width();
    const int h = picture.height();
    QImage padded(w + 2, h + 2, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < h + 2; ++y) {
        const auto *from = reinterpret_cast<const QRgb *>(picture.constScanLine(std::clamp(y - 1, 0, h - 1)));
        auto *to = reinterpret_cast<QRgb *>(padded.scanLine(y));
        to[0] = from[0];
        std::copy(from, from + w, to + 1);
        to[w + 1] = from[w - 1];
    }
    return padded;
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

QBrush SceneLayer::rendered(const SceneSprite &scene, const QSizeF &canvas)
{
    const QSize small(std::max(1, int(std::lround(canvas.width() * renderScale))),
                      std::max(1, int(std::lround(canvas.height() * renderScale))));
    const QImage picture = softened(renderWelcomeScene(WelcomeSceneArguments::of(scene, canvas), small));
    // Scaled up as it is painted: the edge pixel outside the picture is where the texture's first pixel
    // lies, and a picture pixel spans canvas / small points.
    QBrush brush(withEdgeRepeated(picture));
    brush.setTransform(
        QTransform::fromTranslate(-1, -1) *
        QTransform::fromScale(canvas.width() / small.width(), canvas.height() / small.height()));
    return brush;
}

void SceneLayer::paint(QPainter &painter, const SceneSprite &scene, const QSizeF &canvas,
                       const WelcomeContent &content)
{
    if (!scene.isVisible())
        return;
    const qreal ratio = PaintLayer::ratioOf(painter);
    QBrush brush;
    const std::optional<int> custom = scene.look.customPage;
    if (custom && *custom >= 0 && *custom < content.pages.size() && content.pages[*custom].customContent) {
        QImage picture = HostContent::render(content.pages[*custom].customContent, canvas, ratio);
        if (!picture.isNull()) {
            picture.setDevicePixelRatio(1);
            brush = QBrush(picture);
            brush.setTransform(QTransform::fromScale(1 / ratio, 1 / ratio));
        }
    }
    if (brush.style() == Qt::NoBrush)
        brush = rendered(scene, canvas);
    // The picture is filled straight into the lens (or the whole canvas) with the lens's smooth edge: no
    // layer the size of the canvas to clear, draw and mask every frame.
    const QRectF whole(QPointF(0, 0), canvas);
    painter.save();
    painter.setOpacity(painter.opacity() * std::min(scene.opacity, 1.0));
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setPen(Qt::NoPen);
    if (!scene.lensDiameter)
        painter.fillRect(whole, brush);
    else
        painter.fillPath(PathShapes::circle(scene.lensCenter, *scene.lensDiameter), brush);
    painter.restore();
}

} // namespace GlassIntroKit
