#pragma once

#include "GlassIntroKit/Welcome/Model/IntroCanvas.h"

#include <QPainterPath>
#include <QPointF>
#include <QRectF>

namespace GlassIntroKit {

// Where the hand-lettered word sits on a canvas, and how it is laid out while the pen writes it.
struct HelloLayout {
    QRectF restingFrame;

    static HelloLayout resting(const IntroCanvas &canvas);
    // A lettering point laid out as the word looks while the pen is at the progress: larger while writing,
    // and shifted so that the pen stays near the middle.
    QPointF place(const QPointF &letteringPoint, double progress) const;
    // The written part of the word between two progress values as an open polyline; empty unless a < b.
    QPainterPath centerline(double from, double through) const;
    // The stroke width of the finished word.
    double restingStrokeWidth() const { return 25 * restingFrame.width() / 839; }

    bool operator==(const HelloLayout &) const = default;
};

} // namespace GlassIntroKit
