#pragma once

#include "GlassIntroKit/API/GlassIntroMark.h"
#include "GlassIntroKit/Launch/OpeningStageProperties.h"
#include "GlassIntroKit/Motion/AnimatedValue.h"

#include <QColor>
#include <QSizeF>

#include <array>

class QPainter;

namespace GlassIntroKit {

// The sizes the construction derives from its canvas.
struct OpeningStageGeometry {
    double w, h;
    double s;    // unit scale: reference lengths grow with the canvas, never shrink
    double D;    // logo diameter
    double diag; // canvas diagonal
    double discFullScale;
    double diagonalAngle; // degrees between the vertical and the canvas diagonal
    double diagonalInset; // e: how far each diagonal reaches past the canvas height
    double openMask;      // the stage's mask before it turns into the logo
    double logoMask(double bodyDiameterRatio) const { return D * bodyDiameterRatio - 2; }

    static OpeningStageGeometry of(const QSizeF &canvas);
};

// Every animated attribute of the stage at one moment, as plain numbers (progress values are 0...1 and
// lengths are in reference points; the painter scales them to the canvas).
struct OpeningStageFrame {
    double mainCircle = 0, whiten = 0, whitenFade = 0, dissolve = 0;
    std::array<double, 5> grid{};
    double dotsFade = 0, dotRotation = 0, dotTwist = 0, dotSize = 50, dotsScale = 0;
    std::array<double, 2> dotOffset{}; // odd dots, even dots
    double strokes = 0;
    std::array<double, 2> diagonal{};
    double logo = 0, markReveal = 0;
};

// Turns changes of the stage's record into animated attributes: each change moves what follows from it
// with the change's animation, except where a layer animates a field its own way.
class OpeningStageAnimator {
public:
    explicit OpeningStageAnimator(const OpeningStageProperties &initial = {});

    const OpeningStageProperties &properties() const { return m_properties; }
    // Applies a new record at the clock time; a "none" animation jumps every attribute.
    void apply(const OpeningStageProperties &next, const IntroAnimation &animation, double now);
    OpeningStageFrame frame(double now) const;
    // Clock time at which the latest change of the stage's opacity is logically complete.
    double dissolveCompletionTime() const { return m_dissolve.completionTime(); }
    // Clock time at which every running transition is logically complete.
    double completionTime() const;

private:
    QList<AnimatedValue *> all();
    QList<const AnimatedValue *> all() const;

    OpeningStageProperties m_properties;
    AnimatedValue m_mainCircle, m_whiten, m_whitenFade, m_dissolve;
    std::array<AnimatedValue, 5> m_grid;
    AnimatedValue m_dotsFade, m_dotRotation, m_dotTwist, m_dotSize, m_dotsScale;
    std::array<AnimatedValue, 2> m_dotOffset;
    AnimatedValue m_strokes;
    std::array<AnimatedValue, 2> m_diagonal;
    AnimatedValue m_logo, m_markReveal;
};

// Draws the opening construction for one frame: the tint disc, grid, dots, rings and diagonals collapsing
// into the mark. Pure drawing: everything comes from the frame and the arguments.
struct OpeningStage {
    static void paint(QPainter &painter, const OpeningStageFrame &frame, const QSizeF &canvas,
                      const GlassIntroMark &mark, const QColor &tint, const QColor &foreground,
                      const IntroEnvironment &environment);
};

} // namespace GlassIntroKit
