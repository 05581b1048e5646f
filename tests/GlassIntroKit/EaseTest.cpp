/*
 * Checks the curves and springs that drive the intro's motion against values known in closed form,
 * against Qt's own Bezier easing, and against limits such as NaN and infinite time. Each test
 * calls the functions with explicit times, so no clock or event loop is involved. The last test
 * feeds linear and spring curves through one animated value, whose calls build on each other and
 * must keep their order.
 */
#include "GlassIntroKit/Motion/Ease.h"
#include "GlassIntroKit/Motion/AnimatedValue.h"
#include "GlassIntroKit/Motion/IntroAnimation.h"
#include "GlassIntroKit/Motion/UnitBezier.h"

#include <QEasingCurve>
#include <QPointF>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace GlassIntroKit;

TEST(EaseSpring, MatchesTheKnownPointsOfAPeriodOneSpring)
{
    struct Point {
        double t;
        double value;
    };
    // Damping 0.8 slows the swing by sqrt(1 - 0.64) = 0.6, so the peak comes at 0.5 / 0.6 = 5/6
    // with an overshoot of e^(-0.8π / 0.6) ≈ 0.01516. The third point is the first crossing of the
    // target.
    for (const Point &p : {Point{0.25, 0.5257054}, Point{0.5, 0.9223138}, Point{0.6626394, 1.0},
                           Point{5.0 / 6.0, 1.0151646}}) {
        SCOPED_TRACE(p.t);
        EXPECT_NEAR(Ease::spring(p.t, 1.0, 0.8), p.value, 5e-8);
    }
    // The peak is the maximum: its neighbours lie below it.
    EXPECT_LT(Ease::spring(5.0 / 6.0 - 1e-3, 1.0, 0.8), Ease::spring(5.0 / 6.0, 1.0, 0.8));
    EXPECT_LT(Ease::spring(5.0 / 6.0 + 1e-3, 1.0, 0.8), Ease::spring(5.0 / 6.0, 1.0, 0.8));
    EXPECT_NEAR(Ease::spring(3.0, 1.0, 0.8), 1.0, 1e-6);
}

TEST(EaseSpring, StartsAtZeroAndEndsAtOne)
{
    // NaN has to land on the start value exactly, just like zero and negative times.
    for (const double t : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN()})
        EXPECT_EQ(Ease::spring(t, 1.0, 0.8), 0.0) << t;
    EXPECT_EQ(Ease::spring(std::numeric_limits<double>::infinity(), 1.0, 0.8), 1.0);
    EXPECT_EQ(Ease::spring(1e6, 1.0, 0.8), 1.0);
    // Without damping it swings between 0 and 2 for ever.
    EXPECT_NEAR(Ease::spring(0.5, 2.0, 0.0), 1.0 - std::cos(3.141592653589793 / 2.0), 1e-12);
    // 1000.5 periods are whole turns plus a half, so the undamped spring is at its far end, 2.
    EXPECT_NEAR(Ease::spring(1000.5, 1.0, 0.0), 2.0, 1e-9);
}

TEST(SpringStep, CriticalAndOverdampedSpringsStayFiniteAndReachTheirTarget)
{
    // The underdamped formula divides by sqrt(1 - damping²), which is zero at 1.0 and not real at
    // 1.5, so both need their own handling.
    for (const double damping : {1.0, 1.5}) {
        double previous = 0.0;
        for (double t = 0.01; t < 3.0; t += 0.01) {
            const double value = IntroAnimation::springStep(t, 0.55, damping);
            ASSERT_TRUE(std::isfinite(value)) << t;
            // No overshoot: the value only rises.
            EXPECT_GE(value, previous) << t;
            EXPECT_LE(value, 1.0) << t;
            previous = value;
        }
        // Damping 1.5 is the slower case: its remainder near 3 s is still about 2.5e-6.
        EXPECT_NEAR(previous, 1.0, 1e-5);
    }
    // Critically damped: 1 - e^(-wt)(1 + wt) with w = 2π / response.
    const double omega = 6.283185307179586 / 0.5;
    EXPECT_NEAR(IntroAnimation::springStep(0.1, 0.5, 1.0), 1.0 - std::exp(-omega * 0.1) * (1.0 + omega * 0.1),
                1e-15);
}

TEST(SpringStep, SettlesWhenItStaysWithinAThousandthOfItsTarget)
{
    for (const double damping : {0.55, 0.7, 1.0}) {
        const double settle = IntroAnimation::springSettleTime(0.5, damping);
        SCOPED_TRACE(damping);
        // Just before the settle time the error is still at the threshold, so the reported time is
        // not too late.
        EXPECT_GE(std::fabs(1.0 - IntroAnimation::springStep(settle - 1e-4, 0.5, damping)), 0.001 - 1e-6);
        // An underdamped spring can swing back out of the band, so the two seconds after settling
        // are scanned too.
        for (double t = settle; t < settle + 2.0; t += 0.001)
            ASSERT_LT(std::fabs(1.0 - IntroAnimation::springStep(t, 0.5, damping)), 0.001) << t;
    }
    // Critical damping: (1 + u)e^(-u) = 0.001 at u ≈ 9.2334, so 0.5 s response settles near 0.7348 s.
    EXPECT_NEAR(IntroAnimation::springSettleTime(0.5, 1.0), 9.233413476 * 0.5 / 6.283185307179586, 1e-6);
}

TEST(UnitBezier, AgreesWithQtsBezierEasing)
{
    struct Curve {
        double x1, y1, x2, y2;
    };
    double largestGap = 0.0;
    for (const Curve &c : {Curve{0.2, 0, 0, 1}, Curve{0.4, 0.1, 0.2, 1}, Curve{0.3, 0, 0.15, 1},
                           Curve{0.6, 0, 0.2, 1}, Curve{0.42, 0, 0.58, 1}, Curve{0, 0, 0.58, 1}}) {
        QEasingCurve qt(QEasingCurve::BezierSpline);
        qt.addCubicBezierSegment(QPointF(c.x1, c.y1), QPointF(c.x2, c.y2), QPointF(1, 1));
        const UnitBezier ours(c.x1, c.y1, c.x2, c.y2);
        for (int i = 0; i <= 1000; ++i) {
            const double x = i / 1000.0;
            largestGap = std::max(largestGap, std::fabs(ours.valueAt(x) - qt.valueForProgress(x)));
        }
    }
    RecordProperty("largestGap", std::to_string(largestGap));
    std::cout << "largest gap against QEasingCurve: " << largestGap << "\n";
    EXPECT_LT(largestGap, 1e-3);
}

TEST(UnitBezier, SolvesXToWithinItsTolerance)
{
    const UnitBezier curve(0.4, 0.1, 0.2, 1);
    for (int i = 0; i <= 100; ++i) {
        const double x = i / 100.0;
        // The solver returns the curve parameter, not x; sampling x at that parameter must lead
        // back to the input.
        EXPECT_NEAR(curve.sampleCurveX(curve.solveCurveX(x)), x, 1e-7) << x;
    }
    EXPECT_EQ(curve.valueAt(-0.5), 0.0);
    EXPECT_EQ(curve.valueAt(std::numeric_limits<double>::quiet_NaN()), 0.0);
    EXPECT_EQ(curve.valueAt(1.5), 1.0);
}

TEST(AnimatedValue, RetargetsFromThePresentedValueAndCompletesAtTheCurveEnd)
{
    AnimatedValue value(0.0);
    // Started at 1.0 with a 0.5 delay, the ramp runs from 1.5 to 3.5 and is halfway, at 5, at 2.5.
    ASSERT_TRUE(value.animate(10.0, 1.0, IntroAnimation::linear(2.0).delayed(0.5)));
    EXPECT_EQ(value.value(1.4), 0.0);
    EXPECT_DOUBLE_EQ(value.value(2.5), 5.0);
    EXPECT_DOUBLE_EQ(value.completionTime(), 3.5);
    EXPECT_TRUE(value.isAnimating(3.4));
    EXPECT_FALSE(value.isAnimating(3.5));
    // A new target mid-way starts from 5.
    value.animate(0.0, 2.5, IntroAnimation::linear(1.0));
    EXPECT_DOUBLE_EQ(value.value(2.5), 5.0);
    EXPECT_DOUBLE_EQ(value.value(3.0), 2.5);
    // The same target again starts nothing.
    EXPECT_FALSE(value.animate(0.0, 3.0, IntroAnimation::linear(1.0)));
    // A spring ends exactly on its target once settled.
    value.animate(1.0, 10.0, IntroAnimation::spring(0.5, 0.7));
    // This spring first crosses its target about 0.26 s after the start and peaks near 0.35 s, so
    // 0.3 s lies in the overshoot.
    EXPECT_GT(value.value(10.3), 1.0);
    EXPECT_EQ(value.value(value.completionTime()), 1.0);
}
