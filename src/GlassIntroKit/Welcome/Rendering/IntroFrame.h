#pragma once

#include "GlassIntroKit/Welcome/Model/IntroCanvas.h"
#include "GlassIntroKit/Welcome/Model/SceneLook.h"

#include <QFont>
#include <QList>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <optional>

namespace GlassIntroKit {

// A glass shape, already placed on the canvas. Pieces keep their id from frame to frame.
struct GlassPiece {
    QString id;
    QPainterPath path;
    double blur = 0;
    double opacity = 1;
    double tint = 0;
};

// A white symbol of the catalogue.
struct SymbolSprite {
    QString id;
    QString name;
    QPointF center;
    double size;
    QFont::Weight weight = QFont::Normal;
    double angle = 0;
    double scale = 1;
    double opacity = 1;

    // What is drawn: sizes of 1 or less at 1, scales of 0.001 or less at 0.001.
    double drawnSize() const { return size > 1 ? size : 1; }
    double drawnScale() const { return scale > 0.001 ? scale : 0.001; }
};

// A white capsule bar.
struct LineSprite {
    QString id;
    QPointF center;
    double width;
    double thickness;
    double opacity = 1;

    double drawnWidth() const { return width > 0 ? width : 0; }
};

// A diagonal band of light sweeping across a rounded rectangle; progress 0.5 puts it on the centre.
struct SheenSprite {
    QString id;
    QRectF rect;
    double cornerRadius;
    double progress;

    double bandOffset() const { return rect.width() * (2 * progress - 1); }
};

struct ParticleSprite {
    QPointF center;
    double diameter;
    double opacity;
};

// Where the host's own content of a page is shown.
struct CardSprite {
    int page;
    QRectF rect;
    double contentOpacity;
    double contentScale;

    double drawnScale() const { return contentScale > 0.001 ? contentScale : 0.001; }
};

// The application mark as a sprite: plain with its detail, or the coloured finale mark.
struct MarkSprite {
    QPointF center;
    double scale = 1;
    double detail = 1;
    double opacity = 1;
    std::optional<double> colour;
    double glow = 0;
    double swell = 1;

    // A present colour of 0 or less hides the mark, whatever its opacity and glow.
    bool isVisible() const { return opacity > 0 && (!colour || *colour > 0); }
};

// The shaded 3-D scene, seen through a lens or over the whole canvas.
struct SceneSprite {
    std::optional<double> lensDiameter;
    QPointF lensCenter;
    QPointF cubeCenter; // fractions of the canvas width and height
    float level = 0;
    float sweep = 0;
    float yaw = 0;
    double opacity = 1;
    float pitch = 0;
    float lift = 0;
    SceneLook look;

    bool coversCanvas() const { return !lensDiameter; }
    bool isVisible() const { return opacity > 0 && (!lensDiameter || *lensDiameter > 0); }
};

// Everything visible in a welcome picture at one instant. The empty frame has no pieces or sprites and a
// glass opacity of 1, so sprites alone still draw at full strength.
struct IntroFrame {
    QList<GlassPiece> glass;
    QList<GlassPiece> looseGlass;
    double glassOpacity = 1;
    QList<SymbolSprite> symbols;
    QList<LineSprite> lines;
    QList<ParticleSprite> particles;
    QList<SheenSprite> sheens;
    std::optional<SceneSprite> scene;
    std::optional<MarkSprite> mark;
    std::optional<CardSprite> card;

    static IntroFrame empty() { return IntroFrame(); }
    // The glass seed disc: the piece "seed", a circle of the diameter (at least 0) on the seed's centre.
    static GlassPiece seedPiece(const GlassSeed &seed, double diameter);

    // The picture contracting into the seed, which grows in its place; at 1 only the full seed is left.
    IntroFrame collapsed(const GlassSeed &seed, double progress, const IntroCanvas &canvas) const;
    // A seed disc shrinking away behind the picture over 0.55 s.
    IntroFrame withDecayingSeed(const GlassSeed &seed, double elapsed) const;
    // Everything shrinking in place and fading; at 1 the empty frame.
    IntroFrame dissolved(double progress) const;

    bool isEmpty() const
    {
        return glass.isEmpty() && looseGlass.isEmpty() && symbols.isEmpty() && lines.isEmpty() &&
               particles.isEmpty() && sheens.isEmpty() && !scene && !mark && !card;
    }
};

} // namespace GlassIntroKit
