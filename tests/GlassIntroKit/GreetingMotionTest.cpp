/*
 * Follows the greeting from its first frame to rest: the mark or the seed disc shrinks into a pen,
 * flies to the word's first point, writes the word in glass and fades. The plan holds the timing
 * and the geometry and answers where the pen is at a given time; the motion turns that into frames
 * with a mark sprite, glass or both. A launch entry starts as a mark at the canvas centre, a seed
 * entry as a glass disc at the seed, and after that they share one timeline shifted by 1.35 s.
 * Most checks run over several canvases, so expected sizes are derived from the word's resting
 * width instead of being written out.
 */
#include "GlassIntroKit/Welcome/Motions/Greeting/GreetingMotion.h"
#include "GlassIntroKit/Welcome/Model/HelloLettering.h"
#include "PageContext.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace GlassIntroKit;

namespace {

const IntroEntry afterLaunch = IntroHandoff(Handoff::Launch{});

double distance(const QPointF &a, const QPointF &b)
{
    return std::hypot(a.x() - b.x(), a.y() - b.y());
}

// Overrides the stage bottom of an ordinary context, which moves the seed and with it the word.
IntroContext measured(const QSizeF &size, double stageBottom)
{
    IntroContext context = pageContext(size);
    context.canvas.stageBottom = stageBottom;
    return context;
}

// Canvases wide and narrow (the word takes 34 % or 68 % of the width), with and without measured texts
// (which move the seed and the word off 36 % of the height).
const QList<IntroContext> &contexts()
{
    // Built on the first call and returned by reference, so the tests loop over one shared list.
    static const QList<IntroContext> list{pageContext(QSizeF(1000, 800)), pageContext(QSizeF(500, 700)),
                                          measured(QSizeF(1400, 900), 640), measured(QSizeF(600, 400), 300)};
    return list;
}

QString named(const IntroContext &context)
{
    return QStringLiteral("%1x%2").arg(context.canvas.size.width()).arg(context.canvas.size.height());
}

} // namespace

TEST(GreetingMotion, CarriesOnFromTheLaunchAndHandsOnTheWord)
{
    EXPECT_TRUE(GreetingMotion::continues(Handoff::Launch{}));
    for (const IntroHandoff &other :
         {IntroHandoff(Handoff::Word{}), IntroHandoff(Handoff::Mark{}), IntroHandoff(Handoff::Other{})})
        EXPECT_FALSE(GreetingMotion::continues(other));
    EXPECT_FALSE(GreetingMotion::arrivesEmpty);

    // The shrink starts 1.5 s after the launch and 0.15 s after a seed; the rest of the timeline follows it.
    const GreetingMotion launch(afterLaunch, pageContext(QSizeF(1000, 800)));
    EXPECT_FALSE(launch.growsFromSeed());
    EXPECT_FALSE(launch.absorbsSeed());
    // The shrink starts at 1.5, writing 1.15 later at 2.65; 3.2 s of writing and 0.5 s of fading
    // end at 6.35. From the seed the same sum starts at 0.15 and ends at 5.0.
    EXPECT_DOUBLE_EQ(launch.settleTime(), 6.35);
    // The text comes 2.304 s into the writing, before the word is finished: 2.65 + 2.304 = 4.954.
    EXPECT_DOUBLE_EQ(launch.textTime(), 4.954);
    const GreetingMotion seed(Entry::FromSeed{}, pageContext(QSizeF(1000, 800)));
    EXPECT_TRUE(seed.growsFromSeed());
    EXPECT_TRUE(seed.absorbsSeed());
    EXPECT_DOUBLE_EQ(seed.settleTime(), 5.0);
    EXPECT_DOUBLE_EQ(seed.textTime(), 3.604);
    EXPECT_EQ(seed.exitDuration(), 0.9);
    // The kind of handoff does not depend on the time, even at 0 when nothing has been written.
    for (const double t : {0.0, 2.0, 10.0})
        EXPECT_TRUE(std::holds_alternative<Handoff::Word>(seed.handoff(t, {})));
}

TEST(GreetingMotion, AfterTheLaunchOnlyTheMarkRestsAtTheCanvasCentre)
{
    for (const IntroContext &context : contexts()) {
        const GreetingMotion motion(afterLaunch, context);
        // The centre is worked out from the canvas size and not taken from the seed, because
        // measured texts move the seed but must not move this mark.
        const QPointF centre(context.canvas.size.width() / 2, context.canvas.size.height() / 2);
        // Until the shrink starts the launch's mark stands as it was, whatever the seed's place.
        for (const double t : {0.0, 1.5}) {
            // 1.5 is the very moment the shrink begins, so the mark still has to be at full size
            // and detail there.
            const IntroFrame frame = motion.frame(t, {});
            EXPECT_TRUE(frame.glass.isEmpty()) << named(context).toStdString() << " at " << t;
            ASSERT_TRUE(frame.mark);
            EXPECT_EQ(frame.mark->center, centre);
            EXPECT_DOUBLE_EQ(frame.mark->scale, 1);
            EXPECT_EQ(frame.mark->detail, 1);
            EXPECT_EQ(frame.mark->opacity, 1);
            EXPECT_FALSE(frame.mark->colour);
        }
        // A motion entered empty is not grown from the seed either.
        const IntroFrame empty = GreetingMotion(Entry::Empty{}, context).frame(0, {});
        EXPECT_TRUE(empty.glass.isEmpty());
        ASSERT_TRUE(empty.mark);
        EXPECT_EQ(empty.mark->center, centre);
    }
    // On a canvas whose mark body is under a point the sprite is drawn at the body's own size.
    const IntroContext tiny = pageContext(QSizeF(8, 8));
    ASSERT_LT(tiny.canvas.seed().diameter, 1);
    ASSERT_GT(tiny.canvas.seed().diameter, 0);
    // Scale is normally relative to the body's diameter, which gives 1 at the start. Below one
    // point the divisor stays at 1, so a body of 0.5 would give a scale of 0.5.
    EXPECT_DOUBLE_EQ(GreetingMotion(afterLaunch, tiny).frame(0, {}).mark->scale, tiny.canvas.seed().diameter);
}

TEST(GreetingMotion, FromTheSeedTheSeedDiscIsThePenUntilGlassIsWritten)
{
    for (const IntroContext &context : contexts()) {
        const GreetingMotion motion(Entry::FromSeed{}, context);
        const GlassSeed seed = context.canvas.seed();
        const IntroFrame start = motion.frame(0, {});
        EXPECT_FALSE(start.mark);
        ASSERT_EQ(start.glass.size(), 1);
        EXPECT_EQ(start.glass[0].id, QStringLiteral("main"));
        // The bounding box is enough to tell a disc of the right size and place: equal width and
        // height, centred on the seed.
        const QRectF disc = start.glass[0].path.boundingRect();
        EXPECT_NEAR(disc.width(), seed.diameter, 1e-9);
        EXPECT_NEAR(disc.height(), seed.diameter, 1e-9);
        EXPECT_NEAR(distance(disc.center(), seed.center), 0, 1e-9);

        // While it writes the one piece is the written glass, which ends under the pen.
        const GreetingPlan &plan = motion.plan();
        // One second in, part of the word is written and the pen is still moving, so pen and glass
        // have to agree on the same instant.
        const GreetingPlan::Pen pen = plan.pen(plan.writingStart() + 1);
        const IntroFrame writing = motion.frame(plan.writingStart() + 1, {});
        EXPECT_FALSE(writing.mark);
        ASSERT_EQ(writing.glass.size(), 1);
        EXPECT_TRUE(writing.glass[0].path.contains(pen.center)) << named(context).toStdString();
        // A width beyond two pen diameters shows that the piece is a written stroke and not merely
        // the pen's disc.
        EXPECT_GT(writing.glass[0].path.boundingRect().width(), 2 * pen.diameter);
    }
}

TEST(GreetingMotion, ThePenShrinksAndArrivesAtTheFirstPointAtItsWritingDiameter)
{
    for (const GreetingPlan::Start start : {GreetingPlan::Start::canvasCenter, GreetingPlan::Start::seed}) {
        for (const IntroContext &context : contexts()) {
            const GreetingPlan plan(context.canvas, start);
            const std::string name =
                named(context).toStdString() + (start == GreetingPlan::Start::seed ? " seed" : "");
            const double s = plan.shrinkStart;
            const double body = context.canvas.seed().diameter;
            // The stroke is 25 lettering units wide and the word 839, and writing begins with the
            // word enlarged by 1.24. A resting width of 340 gives 25 * 1.24 * 340 / 839, about
            // 12.56 points.
            const double writing = 25 * 1.24 * plan.layout.restingFrame.width() / 839;

            const GreetingPlan::Pen resting = plan.pen(s);
            EXPECT_EQ(resting.center, plan.origin) << name;
            EXPECT_NEAR(resting.diameter, body, 1e-9) << name;
            EXPECT_EQ(resting.detail, 1) << name;
            // The detail is gone after 0.5225 s, the shrink ends at 0.95 s and the pen leaves at 0.35 s.
            EXPECT_EQ(plan.pen(s + 0.5225).detail, 0) << name;
            EXPECT_GT(plan.pen(s + 0.5).detail, 0) << name;
            EXPECT_NEAR(plan.pen(s + 0.95).diameter, writing, 1e-9) << name;
            EXPECT_EQ(plan.pen(s + 0.35).center, plan.origin) << name;
            // The flight overlaps the shrink: the pen sets off at 0.35 while it is still getting
            // smaller, and arrives 0.2 s after the shrink has ended.
            EXPECT_NE(plan.pen(s + 0.4).center, plan.origin) << name;

            const GreetingPlan::Pen arrived = plan.pen(s + 1.15);
            EXPECT_EQ(arrived.progress, 0) << name;
            EXPECT_EQ(arrived.detail, 0) << name;
            EXPECT_EQ(arrived.opacity, 1) << name;
            EXPECT_NEAR(arrived.diameter, writing, 1e-9) << name;
            // The target is the first sample placed at progress 0, the same mapping that lays out
            // the word, so pen and stroke begin at one point.
            EXPECT_EQ(arrived.center, plan.layout.place(HelloLettering::samples().first(), 0)) << name;
            // The approach ends there too, without a jump.
            EXPECT_NEAR(distance(plan.pen(s + 1.15 - 1e-9).center, arrived.center), 0, 1e-6) << name;
        }
    }
}

TEST(GreetingMotion, ThePenKeepsItsSpeedAsItStartsToWrite)
{
    // The approach arrives along the first stroke at the speed with which the writing sets off.
    for (const GreetingPlan::Start start : {GreetingPlan::Start::canvasCenter, GreetingPlan::Start::seed}) {
        for (const IntroContext &context : contexts()) {
            const GreetingPlan plan(context.canvas, start);
            const std::string name = named(context).toStdString();
            // The starting slope is the control point's height divided by 0.2 and is limited to
            // 0.05 to 2, which means heights of 0.01 to 0.4. At either limit the speeds can no
            // longer match, so the comparison below would have no meaning.
            ASSERT_GT(plan.writingCurve.first.y(), 0.01) << name << ": the speed ratio must not be held";
            ASSERT_LT(plan.writingCurve.first.y(), 0.4) << name;
            const double w = plan.writingStart();
            // One-sided differences on either side of the start keep the approach and the writing
            // apart; a central difference would blend the two speeds.
            const double h = 1e-5;
            const QPointF before = (plan.pen(w).center - plan.pen(w - h).center) / h;
            const QPointF after = (plan.pen(w + h).center - plan.pen(w).center) / h;
            const double speed = std::hypot(before.x(), before.y());
            EXPECT_NEAR(std::hypot(after.x(), after.y()) / speed, 1, 0.02) << name;
            // And in the same direction.
            EXPECT_NEAR((before.x() * after.x() + before.y() * after.y()) / (speed * speed), 1, 0.02) << name;
        }
    }
}

TEST(GreetingMotion, TheWritingCurveHoldsItsStartingSlopeBetweenAGentleAndASteepStart)
{
    struct Row {
        double ratio;
        double controlY;
    };
    // The control height is 0.2 times the ratio: 0.5 gives 0.1. The rows around 0.05 and 2 show
    // the limits, so 0.049 still gives 0.01 and 2.01 still gives 0.4.
    for (const Row &r : {Row{0.001, 0.01}, Row{0.049, 0.01}, Row{0.05, 0.01}, Row{0.5, 0.1}, Row{2, 0.4},
                         Row{2.01, 0.4}, Row{40, 0.4}}) {
        const GreetingPlan::WritingCurve curve = GreetingPlan::WritingCurve::matching(r.ratio);
        EXPECT_EQ(curve.first, QPointF(0.2, r.controlY)) << r.ratio;
        EXPECT_EQ(curve.second, QPointF(0.4, 1)) << r.ratio;
        // The curve is the one of those control points: its starting slope is the held ratio.
        EXPECT_NEAR(curve.curve.valueAt(1e-6) / 1e-6, r.controlY / 0.2, 1e-3) << r.ratio;
    }
    // On a canvas of a few points the word's first stroke is much slower than the approach.
    EXPECT_EQ(GreetingPlan(IntroCanvas{QSizeF(10, 10), 0.76, std::nullopt}, GreetingPlan::Start::seed)
                  .writingCurve.first,
              QPointF(0.2, 0.4));
}

TEST(GreetingMotion, WritingShrinksTheWordToItsRestingSizeAndThePenFades)
{
    const GreetingMotion motion(afterLaunch, pageContext(QSizeF(1000, 800)));
    const GreetingPlan &plan = motion.plan();
    const double w = plan.writingStart();
    // The factor 1.24 is gone at rest; a word 340 wide ends with a stroke of about 10.13 points.
    const double stroke = 25 * plan.layout.restingFrame.width() / 839;
    struct Row {
        double time;
        double opacity;
    };
    // Writing takes 3.2 s and the pen then fades over 0.5 s, so 3.45 is half way. The last row
    // lies far beyond settling and shows that the pen stays at the end, invisible.
    for (const Row &r : {Row{w + 3.2, 1}, Row{w + 3.45, 0.5}, Row{motion.settleTime(), 0}, Row{w + 9, 0}}) {
        const GreetingPlan::Pen pen = plan.pen(r.time);
        EXPECT_NEAR(pen.progress, 1, 1e-12) << r.time;
        EXPECT_NEAR(pen.diameter, stroke, 1e-12) << r.time;
        EXPECT_NEAR(pen.opacity, r.opacity, 1e-9) << r.time;
        EXPECT_NEAR(distance(pen.center, plan.layout.place(HelloLettering::samples().last(), 1)), 0, 1e-9);
        const IntroFrame frame = motion.frame(r.time, {});
        // A pen with no opacity left is dropped from the frame, not drawn at zero.
        EXPECT_EQ(bool(frame.mark), r.opacity > 0) << r.time;
        if (frame.mark) {
            EXPECT_NEAR(frame.mark->opacity, r.opacity, 1e-9);
            EXPECT_EQ(frame.mark->detail, 0);
            EXPECT_NEAR(frame.mark->scale, stroke / plan.canvas.seed().diameter, 1e-12);
        }
    }
    // Half way through the writing the pen is larger than the finished stroke, and still writes.
    const GreetingPlan::Pen half = plan.pen(w + 1.6);
    // The bounds are wide on purpose of the easing: half of the time is not half of the word, only
    // somewhere clearly between start and end.
    EXPECT_GT(half.progress, 0.3);
    EXPECT_LT(half.progress, 0.95);
    // The enlargement of 1.24 wears off gradually during the writing, so half way the diameter
    // lies strictly between the first and the final one.
    EXPECT_GT(half.diameter, stroke * 1.01);
    EXPECT_LT(half.diameter, stroke * 1.24);
}

TEST(GreetingMotion, AtRestTheWholeWordIsCentredInItsRestingFrame)
{
    for (const GreetingPlan::Start start : {GreetingPlan::Start::canvasCenter, GreetingPlan::Start::seed}) {
        for (const IntroContext &context : contexts()) {
            const GreetingMotion motion(
                start == GreetingPlan::Start::seed ? IntroEntry(Entry::FromSeed{}) : afterLaunch, context);
            const QRectF frame = motion.plan().layout.restingFrame;
            const double scale = frame.width() / 839;
            // The centre line's extent in lettering units, laid out at rest, grown by half the stroke.
            double left = 1e9, right = -1e9, top = 1e9, bottom = -1e9;
            // The extremes start far outside the word, so the first sample replaces all four.
            for (const QPointF &p : HelloLettering::samples()) {
                left = std::min(left, p.x());
                right = std::max(right, p.x());
                top = std::min(top, p.y());
                bottom = std::max(bottom, p.y());
            }
            const double half = 12.5 * scale;
            const QRectF expected(frame.left() + scale * left - half, frame.top() + scale * top - half,
                                  scale * (right - left) + 2 * half, scale * (bottom - top) + 2 * half);
            // The second time checks that the word neither drifts nor changes once it has settled.
            for (const double t : {motion.settleTime(), motion.settleTime() + 5}) {
                const IntroFrame rest = motion.frame(t, {});
                const std::string name = named(context).toStdString() + " at " + std::to_string(t);
                EXPECT_FALSE(rest.mark) << name;
                ASSERT_EQ(rest.glass.size(), 1) << name;
                EXPECT_EQ(rest.glass[0].id, QStringLiteral("main"));
                const QRectF word = rest.glass[0].path.boundingRect();
                // The tolerance is a twentieth of half the stroke, so it grows with the word and
                // is equally strict on each canvas.
                EXPECT_NEAR(word.left(), expected.left(), 0.05 * half) << name;
                EXPECT_NEAR(word.right(), expected.right(), 0.05 * half) << name;
                EXPECT_NEAR(word.top(), expected.top(), 0.05 * half) << name;
                EXPECT_NEAR(word.bottom(), expected.bottom(), 0.05 * half) << name;
            }
        }
    }
}
