#pragma once

#include "GlassIntroKit/API/GlassIntroScene.h"

#include <QList>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <array>
#include <optional>

namespace GlassIntroKit {

// The look of a page's 3-D scene: which shape, its colour, how it moves, and whether a page's own content
// replaces the rendered shape in the lens.
struct SceneLook {
    std::optional<int> customPage;
    int shape = 0;
    std::array<float, 3> albedo{0.8f, 0.78f, 0.74f};
    GlassIntroScene::Motion motion = GlassIntroScene::Motion::turntable();
    bool revealsRendering = true;
    bool isDraggable = true;

    static SceneLook standard() { return SceneLook(); }
    // A page with content of its own never reveals a rendering and never takes the drag.
    static SceneLook from(const GlassIntroScene &scene, std::optional<int> customPage = std::nullopt);

    bool operator==(const SceneLook &) const = default;
};

struct ScenePose {
    float yaw = 0;
    float pitch = 0;
    float lift = 0;
    bool operator==(const ScenePose &) const = default;
};

// One tile of a graph page at one instant.
struct GraphNodeFrame {
    int id;
    QString symbol;
    QRectF rect;
    double cornerRadius;
    double symbolOpacity;
    double symbolScale;
    double symbolSize;
    bool operator==(const GraphNodeFrame &) const = default;
};

// The picture of a graph page at one instant, as the next page takes it over.
struct GraphFrame {
    double orbDiameter = 0;
    std::optional<double> lensDiameter;
    double sceneOpacity = 0;
    QList<QPainterPath> wires;
    QList<QPointF> beads;
    QList<double> beadDiameters;
    QList<GraphNodeFrame> nodes;
    bool operator==(const GraphFrame &) const = default;
};

struct PhysicsNodeFrame {
    int id;
    QString symbol;
    QPointF center;
    double angle;
    QSizeF size;
    double cornerRadius;
    double symbolSize;
    bool operator==(const PhysicsNodeFrame &) const = default;
};

struct PhysicsParticle {
    QPointF center;
    double diameter;
    double opacity;
    bool operator==(const PhysicsParticle &) const = default;
};

// The picture of a physics page at one instant.
struct PhysicsFrame {
    QList<QPainterPath> wires;
    QList<PhysicsNodeFrame> nodes;
    QPointF platformCenter;
    double platformWidth = 0;
    QList<PhysicsParticle> particles;
    QList<QPointF> beads;
    double beadDiameter = 0;
    bool operator==(const PhysicsFrame &) const = default;
};

} // namespace GlassIntroKit
