#pragma once

#include <QHash>
#include <QList>
#include <QPainterPath>
#include <QPointF>
#include <QSizeF>
#include <QStringList>

namespace GlassIntroKit {

// One scattered bubble at one instant; `id` is its place in the emergence order.
struct ScatterBubbleFrame {
    int id;
    QString symbol;
    QPointF center;
    double diameter;
    double blur;

    // The bubble's glass: the symbol's traced outline with its larger side on the diameter, or a circle of
    // half the diameter for a symbol that has no outline.
    QPainterPath path(const QHash<QString, QPainterPath> &outlines) const;
};

// Symbols springing out of a centre one after another onto two elliptical rings: an inner ring of larger
// bubbles and an outer ring of smaller ones, nearer the centre. The scene page gathers the same bubbles
// back by running this backwards.
struct SymbolScatter {
    struct Bubble {
        QString symbol;
        double degrees; // 0 to the right, growing clockwise on screen
        double reach;   // fraction of the radii
        double size;    // diameter before the size scale
    };

    QPointF center;
    QList<Bubble> bubbles; // in emergence order
    QSizeF canvasSize;
    QSizeF radii; // of the ellipse that a reach of 1 lands on
    double sizeScale;

    // The scatter of the symbols out of the point on a canvas of the size: radii and bubble sizes follow
    // the canvas, smaller bubbles on narrow canvases.
    static SymbolScatter around(const QPointF &center, const QSizeF &canvasSize, const QStringList &symbols);
    // Where each symbol goes, in the order the bubbles leave: the rings alternate so that neighbours do
    // not leave one after the other.
    static QList<Bubble> bubblesFor(const QStringList &symbols);

    // Every bubble from 1.15 s on (those that have not left wait at the centre at 30 % of their size);
    // none before.
    QList<ScatterBubbleFrame> bubblesAt(double time) const;

    // How far the centre glyph has grown in, and how much of the mark's body is left, while the mark
    // morphs into the glyph.
    static double glyphEmergence(double time);
    static double bodyRemaining(double time);
};

} // namespace GlassIntroKit
