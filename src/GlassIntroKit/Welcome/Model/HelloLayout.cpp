/*
 * Fits the lettering into a canvas: a resting frame is chosen from the canvas size, and points in
 * lettering units are then mapped into it for a given pen progress.
 */
#include "GlassIntroKit/Welcome/Model/HelloLayout.h"

#include "GlassIntroKit/Motion/Shaping.h"
#include "GlassIntroKit/Welcome/Model/HelloLettering.h"

#include <algorithm>

namespace GlassIntroKit {

HelloLayout HelloLayout::resting(const IntroCanvas &canvas)
{
    const double width = canvas.size.width();
    // Canvases narrower than 640 give the word 0.68 of their width, others 0.34, never above 420:
    // 500 gives 340, 1000 gives 340, 1300 gives 420.
    const double w = std::min(width * (width < 640 ? 0.68 : 0.34), 420.0);
    const double h = w * HelloLettering::height / HelloLettering::width;
    return HelloLayout{QRectF(width / 2 - w / 2, canvas.seedCenterY() - h / 2, w, h)};
}

QPointF HelloLayout::place(const QPointF &p, double progress) const
{
    const HelloLettering::Position at = HelloLettering::position(progress);
    const QList<double> &anchors = HelloLettering::anchors();
    // Reading index + 1 is in range because position() stops one short of the last sample.
    const double anchor = lerp(anchors[at.index], anchors[at.index + 1], at.fraction);
    const double scale = (restingFrame.width() / HelloLettering::width) *
                         (1 + HelloLettering::writingEnlargement * (1 - smootherstep(clamp01(progress))));
    return QPointF(restingFrame.center().x() + scale * (p.x() - anchor),
                   restingFrame.center().y() + scale * (p.y() - HelloLettering::middle));
}

QPainterPath HelloLayout::centerline(double from, double through) const
{
    QPainterPath path;
    if (!(from < through))
        return path;
    // Every point is placed with the pen's progress, not its own, so the written part moves and
    // scales as one piece.
    path.moveTo(place(HelloLettering::samplePoint(from), through));
    for (const QPointF &sample : HelloLettering::samplePoints(from, through))
        path.lineTo(place(sample, through));
    path.lineTo(place(HelloLettering::samplePoint(through), through));
    return path;
}

} // namespace GlassIntroKit
