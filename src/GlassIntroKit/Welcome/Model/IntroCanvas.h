#pragma once

#include "GlassIntroKit/API/GlassIntroGraph.h"
#include "GlassIntroKit/API/GlassIntroMark.h"
#include "GlassIntroKit/Welcome/Model/SceneLook.h"

#include <QHash>
#include <QPainterPath>
#include <QPointF>
#include <QSizeF>
#include <QStringList>

#include <optional>

namespace GlassIntroKit {

// The small glass disc out of which a page's picture grows and into which it collapses: where the
// resting mark's body sits.
struct GlassSeed {
    QPointF center;
    double diameter;
    bool operator==(const GlassSeed &) const = default;
};

// The welcome's drawing area.
struct IntroCanvas {
    QSizeF size;
    double bodyDiameterRatio;
    std::optional<double> stageBottom; // where the page texts begin, once measured

    double markDimension() const { return GlassIntroKit::markDimension(size); }
    double seedCenterY() const;
    // The seed's diameter is the mark body's less 2 points; it goes negative on canvases of a few points,
    // so whatever draws it clamps sizes at 0.
    GlassSeed seed() const;
    // The diameter of a circle around the point that covers the whole canvas with 40 points to spare.
    double coveringDiameter(const QPointF &point) const;

    bool operator==(const IntroCanvas &) const = default;
};

// The user's live input, handed unchanged to every frame request.
struct IntroInteraction {
    bool reducesMotion = false;
    double yawOffset = 0;
    bool operator==(const IntroInteraction &) const = default;
};

// Everything a page's motion knows about its page.
struct IntroContext {
    IntroCanvas canvas;
    GlassIntroMarkOutline markOutline;
    QHash<QString, QPainterPath> outlines;
    int page = 0;
    QStringList symbols;
    std::optional<QString> centerSymbol;
    std::optional<GlassIntroGraph> graph;
    SceneLook scene;
    std::optional<QString> markSymbol;
    QStringList words;
    double textTop = 0;

    // The traced outline of the mark's symbol; none for a custom mark or before it is traced.
    std::optional<QPainterPath> markSymbolOutline() const;
};

} // namespace GlassIntroKit
