#include "GlassIntroKit/Glass/GlassPainter.h"

#include "GlassIntroKit/Glass/BoxBlur.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace GlassIntroKit {

namespace {

// Standard deviation of the merge, in points: two shapes 30 points apart join, 44 apart barely touch.
constexpr double mergeSigma = 24;
constexpr double refractionSigma = 6;
constexpr double magnification = 1.03;

QImage alphaOnly(const QImage &image, const QRect &rect)
{
    return image.copy(rect).convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

} // namespace

QImage GlassPainter::coverage(const QPainterPath &path, const QSize &pixels, qreal ratio, double alpha)
{
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    if (path.isEmpty() || !(alpha > 0))
        return image;
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(ratio, ratio);
    QColor colour(Qt::black);
    colour.setAlphaF(float(std::min(alpha, 1.0)));
    painter.fillPath(path, colour);
    return image;
}

QImage GlassPainter::merged(const QImage &coverage, qreal ratio)
{
    QImage field = coverage.copy();
    BoxBlur::blur(field, mergeSigma * ratio);
    QImage out = coverage.copy();
    for (int y = 0; y < out.height(); ++y) {
        const QRgb *f = reinterpret_cast<const QRgb *>(field.constScanLine(y));
        QRgb *o = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            // A steep ramp around half: a smooth edge one or two pixels wide.
            const int a = std::clamp((qAlpha(f[x]) - 128) * 8 + 128, 0, 255);
            const int kept = std::max(a, qAlpha(o[x]));
            o[x] = qRgba(0, 0, 0, kept);
        }
    }
    return out;
}

QRect GlassPainter::coveredRect(const QImage &coverage)
{
    int left = coverage.width(), top = coverage.height(), right = -1, bottom = -1;
    for (int y = 0; y < coverage.height(); ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(coverage.constScanLine(y));
        for (int x = 0; x < coverage.width(); ++x) {
            if (qAlpha(line[x])) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

void GlassPainter::paint(QPainter &painter, const QImage &backdrop, const QImage &coverage, qreal ratio,
                         const Look &look)
{
    if (!(look.opacity > 0))
        return;
    const QRect covered = coveredRect(coverage);
    if (covered.isNull())
        return;
    const int margin = int(std::ceil((3 * std::max(look.blur, 0.0) + 3 * refractionSigma + 12) * ratio));
    const QRect area = covered.adjusted(-margin, -margin, margin, margin).intersected(coverage.rect());
    const QImage mask = alphaOnly(coverage, area);

    // The glass piece, built in device pixels over the area.
    QImage piece(area.size(), QImage::Format_ARGB32_Premultiplied);
    piece.fill(Qt::transparent);
    {
        QPainter p(&piece);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // Shadow: the shape's own alpha, soft and a little below it.
        QImage shadow = mask.copy();
        BoxBlur::blur(shadow, 5 * ratio);
        p.setOpacity(0.16);
        p.drawImage(QPointF(0, 3 * ratio), shadow);
        p.setOpacity(1);

        // Refraction: the picture under the shape, blurred and magnified about the shape's centre.
        QImage under(area.size(), QImage::Format_ARGB32_Premultiplied);
        under.fill(Qt::transparent);
        if (!backdrop.isNull()) {
            QImage source = backdrop.copy(area).convertToFormat(QImage::Format_ARGB32_Premultiplied);
            source.setDevicePixelRatio(1);
            BoxBlur::blur(source, refractionSigma * ratio, BoxBlur::Edges::extend);
            QPainter u(&under);
            u.setRenderHint(QPainter::SmoothPixmapTransform);
            const QPointF centre = QRectF(covered.translated(-area.topLeft())).center();
            u.translate(centre);
            u.scale(magnification, magnification);
            u.translate(-centre);
            u.drawImage(QPointF(0, 0), source);
        }
        {
            QPainter u(&under);
            // A breath of white even in clear glass, so it reads on a flat picture; then the tint.
            QColor white(Qt::white);
            white.setAlphaF(float(std::clamp(0.06 + look.tint, 0.0, 1.0)));
            u.fillRect(under.rect(), white);
            u.setCompositionMode(QPainter::CompositionMode_DestinationIn);
            u.drawImage(QPointF(0, 0), mask);
        }
        p.drawImage(QPointF(0, 0), under);

        // Inner edge light: where the shape is covered but its slightly blurred self is not, brighter on
        // the edges that face up and to the left.
        QImage soft = mask.copy();
        BoxBlur::blur(soft, 2.5 * ratio);
        QImage light(area.size(), QImage::Format_ARGB32_Premultiplied);
        light.fill(Qt::transparent);
        const int shift = std::max(1, int(std::lround(2 * ratio)));
        for (int y = 0; y < light.height(); ++y) {
            const QRgb *m = reinterpret_cast<const QRgb *>(mask.constScanLine(y));
            const QRgb *s = reinterpret_cast<const QRgb *>(soft.constScanLine(y));
            const QRgb *above =
                y >= shift ? reinterpret_cast<const QRgb *>(mask.constScanLine(y - shift)) : nullptr;
            QRgb *l = reinterpret_cast<QRgb *>(light.scanLine(y));
            for (int x = 0; x < light.width(); ++x) {
                const int inside = qAlpha(m[x]);
                if (!inside)
                    continue;
                const int rim = std::max(0, inside - qAlpha(s[x]));
                const int upLeft = above && x >= shift ? qAlpha(above[x - shift]) : 0;
                const int facing = std::max(0, inside - upLeft);
                const int a = std::min(inside, std::min(255, rim * 2 + facing) * 150 / 255);
                l[x] = qRgba(a, a, a, a);
            }
        }
        p.drawImage(QPointF(0, 0), light);
    }
    if (look.blur > 0)
        BoxBlur::blur(piece, look.blur * ratio);

    piece.setDevicePixelRatio(ratio);
    painter.save();
    painter.resetTransform();
    painter.setOpacity(painter.opacity() * std::min(look.opacity, 1.0));
    painter.drawImage(QPointF(area.topLeft()) / ratio, piece);
    painter.restore();
}

} // namespace GlassIntroKit
