/*
 * Turns symbol names into vector outlines in two stages. Each known symbol is painted into an
 * alpha image and copied into a coverage mask; the masks then move to a worker thread, which
 * traces them into a table the coroutine awaits and returns.
 */
#include "GlassIntroKit/Glass/SymbolOutlines.h"

#include "GlassIntroKit/Glass/SymbolCatalog.h"
#include "GlassIntroKit/Glass/SymbolTracer.h"

#include <QCoro/QCoroFuture>
#include <QPainter>
#include <QtConcurrent/QtConcurrentRun>

namespace GlassIntroKit {

std::optional<CoverageMask> SymbolOutlines::mask(const QString &name)
{
    constexpr double size = 150, margin = 4, scale = 2;
    if (!SymbolCatalog::contains(name))
        return std::nullopt;
    // (150 + 2 * 4) * 2 gives 316 pixels a side.
    const int side = int((size + 2 * margin) * scale);
    QImage image(side, side, QImage::Format_Alpha8);
    image.fill(0);
    image.setDevicePixelRatio(scale);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        // The image stores alpha alone, so any opaque colour would give the same coverage.
        if (!SymbolCatalog::paint(painter, name, QRectF(margin, margin, size, size), Qt::black))
            return std::nullopt;
    }
    return CoverageMask::fromImage(image);
}

QCoro::Task<QHash<QString, QPainterPath>> SymbolOutlines::outlines(QStringList names)
{
    QList<std::pair<QString, CoverageMask>> masks;
    for (const QString &name : names)
        if (auto drawn = mask(name))
            masks.append({name, std::move(*drawn)});
    auto traced = QtConcurrent::run([masks = std::move(masks)] {
        QHash<QString, QPainterPath> result;
        for (const auto &[name, mask] : masks) {
            // A later mention of a name replaces the earlier outline, or removes it when its trace
            // gives nothing.
            if (auto outline = SymbolTracer::outline(mask))
                result.insert(name, *outline);
            else
                result.remove(name);
        }
        return result;
    });
    co_return co_await std::move(traced);
}

} // namespace GlassIntroKit
