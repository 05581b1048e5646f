#pragma once

#include "GlassIntroKit/Welcome/Model/HelloLayout.h"
#include "GlassIntroKit/Welcome/Model/IntroCanvas.h"

#include <QList>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <optional>

namespace GlassIntroKit {

// One instant of the welcome's continuous glass: the written word, the mark growing and opening or turning
// into a centre symbol, an orb, wires, beads and tiles. Every field's default adds nothing to the outline.
struct GlassFrame {
    struct Node {
        QRectF rect;
        double cornerRadius;
    };

    double from = 0;
    double through = 0;
    QSizeF travel{0, 0}; // QSizeF() is (-1, -1)
    std::optional<QPointF> markCenter;
    double markGrowth = 0;
    double apertureOpening = 0;
    double morph = 0;
    double centerScale = 1;
    double orbDiameter = 0;
    std::optional<QPointF> orbCenter;
    QList<QPainterPath> wires;
    QList<QPointF> beads;
    QList<double> beadDiameters;
    QList<Node> nodes;

    // The one outline of all the parts. The parts are gathered in one winding-fill path: filling it covers
    // exactly their union, without paying for a boolean union of the word's long stroke every frame.
    QPainterPath path(const HelloLayout &layout, double markDimension, const IntroContext &context) const;
    // The same outline as a single boundary without inner edges (slow: for measurements and checks).
    QPainterPath unitedPath(const HelloLayout &layout, double markDimension,
                            const IntroContext &context) const;
};

} // namespace GlassIntroKit
