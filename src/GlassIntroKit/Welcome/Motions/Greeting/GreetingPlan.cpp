#include "GlassIntroKit/Welcome/Motions/Greeting/GreetingPlan.h"

#include "GlassIntroKit/Motion/Shaping.h"
#include "GlassIntroKit/Welcome/Model/HelloLettering.h"

#include <algorithm>
#include <cmath>

namespace GlassIntroKit {

namespace {

constexpr double approachDuration = 0.8;
constexpr double writingDuration = 3.2;

// Eases into the travel and arrives with a slope of 1, which the writing curve takes over.
const UnitBezier &approachCurve()
{
    static const UnitBezier curve(0.45, 0, 0.65, 0.65);
    return curve;
}

const UnitBezier &shrinkCurve()
{
    static const UnitBezier curve(0.45, 0, 0.2, 1);
    return curve;
}

double length(const QPointF &p)
{
    return std::hypot(p.x(), p.y());
}

// How far before the word the approach's last control point lies: half the way there, at least 24 points.
double reach(const QPointF &origin, const GreetingPlan::FirstStroke &stroke)
{
    return std::max(0.5 * length(stroke.start - origin), 24.0);
}

// Leaves the origin towards the word and arrives along the first stroke's own direction.
std::array<QPointF, 4> approachFrom(const QPointF &origin, const GreetingPlan::FirstStroke &stroke)
{
    const QPointF direction = (stroke.next - stroke.start) / stroke.step();
    return {origin, origin + 0.25 * (stroke.start - origin), stroke.start - direction * reach(origin, stroke),
            stroke.start};
}

// The pen's speed at the end of the approach over the word's average writing speed at its start.
double speedRatio(const QPointF &origin, const GreetingPlan::FirstStroke &stroke)
{
    return (3 * reach(origin, stroke) / approachDuration) / ((stroke.step() / 0.002) / writingDuration);
}

} // namespace

GreetingPlan::WritingCurve GreetingPlan::WritingCurve::matching(double speedRatio)
{
    const QPointF first(0.2, 0.2 * std::clamp(speedRatio, 0.05, 2.0));
    const QPointF second(0.4, 1);
    return WritingCurve{first, second, UnitBezier(first.x(), first.y(), second.x(), second.y())};
}

GreetingPlan::FirstStroke::FirstStroke(const HelloLayout &layout)
    : start(layout.place(HelloLettering::samplePoint(0), 0))
    , next(layout.place(HelloLettering::samplePoint(0.002), 0.002))
{
}

double GreetingPlan::FirstStroke::step() const
{
    return std::max(length(next - start), 0.0001);
}

GreetingPlan::GreetingPlan(const IntroCanvas &canvas, Start start)
    : canvas(canvas)
    , layout(HelloLayout::resting(canvas))
    , origin(start == Start::seed ? canvas.seed().center
                                  : QPointF(canvas.size.width() / 2, canvas.size.height() / 2))
    , shrinkStart(start == Start::seed ? 0.15 : 1.5)
    , approach(approachFrom(origin, FirstStroke(layout)))
    , writingCurve(WritingCurve::matching(speedRatio(origin, FirstStroke(layout))))
{
}

double GreetingPlan::startingPenDiameter() const
{
    return HelloLettering::strokeWidth * (1 + HelloLettering::writingEnlargement) *
           layout.restingFrame.width() / HelloLettering::width;
}

QPointF GreetingPlan::bezier(double u) const
{
    const double v = 1 - u;
    return v * v * v * approach[0] + 3 * u * v * v * approach[1] + 3 * u * u * v * approach[2] +
           u * u * u * approach[3];
}

GreetingPlan::Pen GreetingPlan::pen(double t) const
{
    const double s = shrinkStart;
    const double a = s + 0.35;
    const double w = writingStart();
    if (t >= w) {
        const double progress = writingCurve.curve.valueAt(clamp01((t - w) / writingDuration));
        const double diameter =
            HelloLettering::strokeWidth * (layout.restingFrame.width() / HelloLettering::width) *
            (1 + HelloLettering::writingEnlargement * (1 - smootherstep(clamp01(progress))));
        // Rounding can leave the linear fade a hair above 0 at the settle time, which is defined as the
        // moment the pen is gone.
        const double opacity = t >= settleTime() ? 0.0 : 1 - clamp01(2 * (t - w - writingDuration));
        return Pen{layout.place(HelloLettering::samplePoint(progress), progress), diameter, 0, progress,
                   opacity};
    }
    // The mark body shrinks geometrically into the pen, which looks even at every size, while it sheds its
    // detail and travels to the word.
    const double body = canvas.seed().diameter;
    const double shrink = shrinkCurve().valueAt(clamp01((t - s) / 0.95));
    const double ratio = std::max(startingPenDiameter() / std::max(body, 1.0), 0.000001);
    const double travel = approachCurve().valueAt(clamp01((t - a) / approachDuration));
    return Pen{bezier(travel), body * std::pow(ratio, shrink), 1 - smoothstep(clamp01((t - s) / 0.5225)), 0,
               1};
}

} // namespace GlassIntroKit
