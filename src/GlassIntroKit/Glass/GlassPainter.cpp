#include "GlassIntroKit/Glass/GlassPainter.h"

#include "GlassIntroKit/Glass/BoxBlur.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace GlassIntroKit {

namespace {

constexpr double refractionSigma = 6;
constexpr double magnification = 1.03;

// Distance in pixels from each pixel to the nearest covered one (0 on covered pixels), by a two-pass
// chamfer transform with the 3-4 weights: within a few per cent of the Euclidean distance.
std::vector<float> distanceOutside(const QImage &coverage)
{
    const int w = coverage.width();
    const int h = coverage.height();
    const float far = float(w + h) * 2;
    std::vector<float> d(size_t(w) * h, far);
    for (int y = 0; y < h; ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(coverage.constScanLine(y));
        for (int x = 0; x < w; ++x)
            if (qAlpha(line[x]) >= 128)
                d[size_t(y) * w + x] = 0;
    }
    const float a = 1.0f;
    const float b = 4.0f / 3.0f;
    const auto at = [&](int x, int y) -> float & { return d[size_t(y) * w + x]; };
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            float v = at(x, y);
            if (x > 0)
                v = std::min(v, at(x - 1, y) + a);
            if (y > 0) {
                v = std::min(v, at(x, y - 1) + a);
                if (x > 0)
                    v = std::min(v, at(x - 1, y - 1) + b);
                if (x < w - 1)
                    v = std::min(v, at(x + 1, y - 1) + b);
            }
            at(x, y) = v;
        }
    }
    for (int y = h - 1; y >= 0; --y) {
        for (int x = w - 1; x >= 0; --x) {
            float v = at(x, y);
            if (x < w - 1)
                v = std::min(v, at(x + 1, y) + a);
            if (y < h - 1) {
                v = std::min(v, at(x, y + 1) + a);
                if (x < w - 1)
                    v = std::min(v, at(x + 1, y + 1) + b);
                if (x > 0)
                    v = std::min(v, at(x - 1, y + 1) + b);
            }
            at(x, y) = v;
        }
    }
    return d;
}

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

QImage GlassPainter::merged(const QList<QImage> &coverages, qreal ratio, double spacing)
{
    if (coverages.isEmpty())
        return QImage();
    // One shape alone is its own outline.
    if (coverages.size() == 1)
        return coverages.first();
    const int w = coverages.first().width();
    const int h = coverages.first().height();
    QImage out(w, h, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    // Two shapes g apart meet when g / 2 - k ln 2 <= 0: k puts that at the spacing. Each pixel blends only
    // its two nearest shapes, so shapes piled on one another swell their union by at most k ln 2 (half the
    // spacing), never by k ln n as a blend of every shape would: sixteen bubbles waiting at one centre stay
    // the size of a bubble and a bridge.
    const float k = float(spacing * ratio / (2 * std::log(2.0)));
    QRect bounds;
    QList<QImage> parts;
    for (const QImage &coverage : coverages) {
        const QRect covered = coveredRect(coverage);
        if (!covered.isNull()) {
            bounds |= covered;
            parts.append(coverage);
        }
    }
    if (bounds.isNull())
        return out;
    const int grow = int(std::ceil(k * std::log(2.0))) + 2;
    const QRect area = bounds.adjusted(-grow, -grow, grow, grow).intersected(out.rect());
    constexpr float far = std::numeric_limits<float>::infinity();
    std::vector<float> nearest(size_t(area.width()) * area.height(), far);
    std::vector<float> second(nearest.size(), far);
    for (const QImage &part : parts) {
        const QImage local = part.copy(area);
        const std::vector<float> d = distanceOutside(local);
        for (size_t i = 0; i < nearest.size(); ++i) {
            if (d[i] < nearest[i]) {
                second[i] = nearest[i];
                nearest[i] = d[i];
            } else if (d[i] < second[i]) {
                second[i] = d[i];
            }
        }
    }
    for (int y = 0; y < area.height(); ++y) {
        QRgb *o = reinterpret_cast<QRgb *>(out.scanLine(y + area.top())) + area.left();
        for (int x = 0; x < area.width(); ++x) {
            const size_t i = size_t(y) * area.width() + x;
            const float d1 = nearest[i];
            const float field = d1 == far ? far : d1 - k * std::log1p(std::exp(-(second[i] - d1) / k));
            int a = int(std::lround(std::clamp(0.5f - field, 0.0f, 1.0f) * 255));
            for (const QImage &part : parts)
                a = std::max(a, qAlpha(reinterpret_cast<const QRgb *>(
                                    part.constScanLine(y + area.top()))[x + area.left()]));
            o[x] = qRgba(0, 0, 0, a);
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
                         const Look &look, const QRectF &within)
{
    if (!(look.opacity > 0))
        return;
    const QRectF scaled(within.topLeft() * ratio, within.size() * ratio);
    const QRect covered = within.isEmpty()
                              ? coveredRect(coverage)
                              : scaled.toAlignedRect().adjusted(-1, -1, 1, 1).intersected(coverage.rect());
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
        BoxBlur::blurWide(shadow, 5 * ratio);
        p.setOpacity(0.16);
        p.drawImage(QPointF(0, 3 * ratio), shadow);
        p.setOpacity(1);

        // Refraction: the picture under the shape, blurred and magnified about the shape's centre.
        QImage under(area.size(), QImage::Format_ARGB32_Premultiplied);
        under.fill(Qt::transparent);
        if (!backdrop.isNull()) {
            QImage source = backdrop.copy(area).convertToFormat(QImage::Format_ARGB32_Premultiplied);
            source.setDevicePixelRatio(1);
            BoxBlur::blurWide(source, refractionSigma * ratio, BoxBlur::Edges::extend);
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
