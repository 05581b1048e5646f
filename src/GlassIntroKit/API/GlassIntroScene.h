/*
 * Describes the solid of a scene page as a plain value: a shape, a colour, a motion and two
 * switches. Each field has a default, so an untouched scene is a cube on a turntable.
 */
#pragma once

#include <QColor>

namespace GlassIntroKit {

// The shaded solid of a scene page.
struct GlassIntroScene {
    enum class Shape { cube, sphere, ring, capsule, cylinder };

    struct Motion {
        // "floating" stands for the float motion, whose name C++ reserves.
        enum class Kind { turntable, tumble, floating, still };
        Kind kind;
        double speed;

        static Motion turntable(double speed = 0.32) { return {Kind::turntable, speed}; }
        // The speed is fixed for this motion and the two below; only turntable takes one from the
        // caller.
        static Motion tumble() { return {Kind::tumble, 0.45}; }
        static Motion floating() { return {Kind::floating, 0.22}; }
        static Motion still() { return {Kind::still, 0.0}; }

        // Kind and speed must both match: turntable() equals turntable(0.32) but not
        // turntable(0.5).
        bool operator==(const Motion &) const = default;
    };

    Shape shape = Shape::cube;
    QColor color = QColor::fromRgbF(0.91f, 0.9f, 0.88f);
    Motion motion = Motion::turntable();
    bool revealsRendering = true;
    bool isDraggable = true;

    static QList<Shape> allShapes()
    {
        return {Shape::cube, Shape::sphere, Shape::ring, Shape::capsule, Shape::cylinder};
    }

    bool operator==(const GlassIntroScene &) const = default;
};

} // namespace GlassIntroKit
