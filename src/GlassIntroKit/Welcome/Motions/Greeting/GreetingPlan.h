#pragma once

#include "GlassIntroKit/Motion/UnitBezier.h"
#include "GlassIntroKit/Welcome/Model/HelloLayout.h"
#include "GlassIntroKit/Welcome/Model/IntroCanvas.h"

#include <QPointF>

#include <array>

namespace GlassIntroKit {

// How the greeting's pen moves: the mark (or the seed disc) shrinks into a pen tip where it stands, travels
// along a curve that meets the first stroke along its own direction, and writes the word. Built once per
// page; every moment is a pure function of the time.
struct GreetingPlan {
    enum class Start {
        canvasCenter, // after the launch: the mark rests at the canvas centre
        seed,         // after an earlier page: the pen grows out of the seed
    };

    // The pen at one moment.
    struct Pen {
        QPointF center;
        double diameter;
        double detail;   // how much of the mark's inner detail still shows, 0...1
        double progress; // how much of the word is written, 0...1
        double opacity;
    };

    // The writing's timing curve with the control points it was made from.
    struct WritingCurve {
        QPointF first;
        QPointF second;
        UnitBezier curve;

        // Starts with the slope of the ratio (held to 0.05...2) of the pen's speed at the end of its
        // approach to the average writing speed at the start of the word, so the pen keeps its speed.
        static WritingCurve matching(double speedRatio);
    };

    // The word's first point on screen, and the one a little along its first stroke.
    struct FirstStroke {
        QPointF start;
        QPointF next;

        explicit FirstStroke(const HelloLayout &layout);
        // The distance between the two points, kept off zero so it can give a direction.
        double step() const;
    };

    IntroCanvas canvas;
    HelloLayout layout;
    QPointF origin;
    double shrinkStart;
    std::array<QPointF, 4> approach;
    WritingCurve writingCurve;

    GreetingPlan(const IntroCanvas &canvas, Start start);

    Pen pen(double time) const;
    double writingStart() const { return shrinkStart + 1.15; }
    // The pen has faded and the word rests: approach delay, approach, writing and fade after the shrink.
    double settleTime() const { return shrinkStart + 4.85; }
    // The pen's diameter when it reaches the word: the finished stroke's, enlarged as the word is when
    // writing begins.
    double startingPenDiameter() const;

private:
    QPointF bezier(double u) const;
};

} // namespace GlassIntroKit
