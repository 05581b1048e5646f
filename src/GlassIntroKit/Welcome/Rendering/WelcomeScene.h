#pragma once

#include "GlassIntroKit/Welcome/Rendering/IntroFrame.h"

#include <QImage>
#include <QPointF>
#include <QSizeF>

#include <array>

namespace GlassIntroKit {

// The ten values the scene is drawn from, in their fixed order, as 32-bit floats.
struct WelcomeSceneArguments {
    std::array<float, 2> canvas;     // width, height in points
    std::array<float, 2> cubeCenter; // fractions of the canvas
    float minSide;
    float shape;
    std::array<float, 3> albedo;
    float yaw;
    float pitch;
    float lift;
    float level;
    float sweep;

    static WelcomeSceneArguments of(const SceneSprite &scene, const QSizeF &canvas);
    bool operator==(const WelcomeSceneArguments &) const = default;
};

// The colour (red, green, blue in 0...1) of one pixel of the 3-D scene: a lit shape (cube, sphere, ring,
// capsule or cylinder) drawn from distance fields, turned by yaw and pitch and raised by lift. Level 1 is
// flat colour, 2 adds diffuse light, 3 specular light and a soft shadow; left of sweep × width the pixel
// shows `level`, right of it `level − 1`. A pure function of its arguments.
std::array<float, 3> welcomeScene(const QPointF &position, const WelcomeSceneArguments &arguments);

// The scene drawn into an image of the given pixel size covering the whole canvas (rows shared among a few
// threads; every pixel is the same whatever the split).
QImage renderWelcomeScene(const WelcomeSceneArguments &arguments, const QSize &pixels);

// How many threads share the scene's rows: 0, the default, takes as many as the machine has, up to four;
// a measurement on one core sets 1.
void setWelcomeSceneThreads(int threads);

} // namespace GlassIntroKit
