/*
 * Follows the launch opening from its numbers to its pixels: stage geometry, ring paths, the timed
 * construction steps, the tables that say what the window shows in each phase, and the painted
 * result. Property records describe a stage state, an animator turns a change of record into a
 * frame for a given time, and painting draws that frame into an image. The settled records tie
 * these together, since the timeline must end on the same logo record that the animator and the
 * painter are tested with.
 */
#include "GlassIntroKit/Launch/OpeningStage.h"
#include "GlassIntroKit/Launch/LaunchPresentationPhase.h"
#include "GlassIntroKit/Launch/OpeningRingShapes.h"
#include "GlassIntroKit/Launch/OpeningTimeline.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace GlassIntroKit;
using Phase = LaunchPresentationPhase;

namespace {

// Counts segments as elements less the opening move. This holds for a single run of straight
// lines; a curve would add three elements, and a second subpath another move.
int segmentsOf(const QPainterPath &path)
{
    return path.isEmpty() ? 0 : path.elementCount() - 1;
}

QImage paintStage(const OpeningStageFrame &frame, QSize size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has uninitialised pixels, so without this fill the checks for an empty picture
    // would read leftover memory.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    OpeningStage::paint(painter, frame, QSizeF(size), GlassIntroMark::standard(), QColor(0, 120, 255),
                        Qt::white, {});
    return image;
}

bool isClear(const QImage &image)
{
    // A single pixel with any alpha at all fails the check, so even a faint remnant of a layer is
    // noticed.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) != 0)
                return false;
    return true;
}

} // namespace

TEST(OpeningStageGeometry, ScalesWithTheCanvas)
{
    const OpeningStageGeometry large = OpeningStageGeometry::of(QSizeF(1200, 800));
    EXPECT_EQ(large.s, 2.0);
    EXPECT_EQ(large.D, 200.0);
    EXPECT_NEAR(large.discFullScale, 1.874887, 5e-7);
    // The angle is atan(1200 / 800) in degrees. The inset below is half the diagonal, sqrt(600² +
    // 400²) = 721.1103, less 380.
    EXPECT_NEAR(large.diagonalAngle, 56.30993, 5e-6);
    EXPECT_NEAR(large.diagonalInset, 341.1103, 5e-5);
    // The mask is a little smaller than the mark: 0.76 * 200 - 2 = 150.
    EXPECT_NEAR(large.logoMask(0.76), 150.0, 1e-12);
    EXPECT_EQ(320 * large.s, 640.0);

    const OpeningStageGeometry small = OpeningStageGeometry::of(QSizeF(300, 200));
    // The scale does not fall below 1 on small canvases, but D does shrink: 0.45 * 200 = 90.
    EXPECT_EQ(small.s, 1.0);
    EXPECT_EQ(small.D, 90.0);
    // Degenerate canvases keep finite sizes.
    const OpeningStageGeometry empty = OpeningStageGeometry::of(QSizeF(0, 0));
    EXPECT_EQ(empty.s, 1.0);
    EXPECT_TRUE(std::isfinite(empty.discFullScale));
}

TEST(OpeningRingArc, IsAPolylineOfAboutTwoDegreesASegment)
{
    const QRectF frame(-100, -100, 200, 200);
    struct Case {
        double progress;
        int segments;
    };
    // The segment count is the swept angle over two degrees, rounded up: 0.01 of a turn is 3.6
    // degrees, so two segments. Progress above 1 is held at a full turn, while zero, negative and
    // not-a-number progress give an empty path.
    for (const Case &c : {Case{0.01, 2}, Case{0.5, 90}, Case{1.0, 180}, Case{5.0, 180}, Case{0.0, 0},
                          Case{-1.0, 0}, Case{std::numeric_limits<double>::quiet_NaN(), 0}}) {
        SCOPED_TRACE(c.progress);
        EXPECT_EQ(segmentsOf(OpeningRingArc::path(frame, c.progress)), c.segments);
    }
    const QPainterPath full = OpeningRingArc::path(frame, 1.0);
    EXPECT_EQ(QPointF(full.elementAt(0)), QPointF(100, 0));
    const QPointF last = full.elementAt(full.elementCount() - 1);
    EXPECT_NEAR(last.x(), 100, 1e-9);
    EXPECT_NEAR(last.y(), 0, 1e-9);
    // Clockwise on screen: a quarter turn reaches the bottom.
    const QPointF quarter = OpeningRingArc::path(frame, 0.25).elementAt(45);
    EXPECT_NEAR(quarter.x(), 0, 1e-9);
    EXPECT_NEAR(quarter.y(), 100, 1e-9);
    EXPECT_EQ(OpeningRingArc::path(frame, 5.0), full);

    // The tip is a dot of the given diameter centred on the arc's end, and it disappears together
    // with the arc.
    const QPainterPath tip = OpeningRingTip::path(frame, 0.25, 10);
    EXPECT_NEAR(tip.boundingRect().center().x(), 0, 1e-9);
    EXPECT_NEAR(tip.boundingRect().center().y(), 100, 1e-9);
    EXPECT_EQ(tip.boundingRect().width(), 10);
    EXPECT_TRUE(OpeningRingTip::path(frame, 0, 10).isEmpty());
    EXPECT_TRUE(OpeningRingTip::path(frame, std::numeric_limits<double>::quiet_NaN(), 10).isEmpty());
}

TEST(OpeningTimeline, TheTenStepsEndOnTheLogoRecord)
{
    const auto &steps = OpeningTimeline::construction();
    ASSERT_EQ(steps.size(), 10);
    OpeningStageProperties record;
    double start = 0.0;
    for (const auto &step : steps) {
        start += step.delay;
        step.change(record);
        // A step applied a second time must change nothing, so steps have to set values rather
        // than add to them.
        OpeningStageProperties twice = record;
        step.change(twice);
        EXPECT_EQ(twice, record);
    }
    // Delays are counted from the step before, so their sum is the start of the last step and not
    // the end of its animation.
    EXPECT_NEAR(start, 3.84, 1e-12);
    EXPECT_EQ(record, OpeningStageProperties::settled(Phase::logo));
    EXPECT_EQ(record.circleSize, 5);
    EXPECT_EQ(record.circleOffset, 50);
    EXPECT_EQ(record.circleScale, 1);
    EXPECT_FALSE(record.dissolvesMark);
    OpeningStageProperties dissolved = record;
    dissolved.dissolvesMark = true;
    // Equality has to take dissolvesMark into account, as this flag is all that separates the logo
    // record from the one for the hand-off approach.
    EXPECT_NE(dissolved, record);
    EXPECT_EQ(dissolved, OpeningStageProperties::settled(Phase::handoffApproach));
    EXPECT_EQ(OpeningStageProperties::settled(Phase::background), OpeningStageProperties());
    EXPECT_EQ(OpeningStageProperties::settled(Phase::settling), OpeningStageProperties::settled(Phase::logo));
}

TEST(LaunchWorkspacePresentation, FollowsThePhaseTables)
{
    // Columns: host opacity, host blur, hidden from accessibility, cover, glass, chrome hidden, revealed.
    struct Row {
        Phase phase;
        bool reduceMotion;
        double host, blur;
        bool hidden;
        double cover, glass;
        bool chrome, revealed;
    };
    // Without reduced motion the host is opaque from the logo on, but stays hidden from
    // accessibility until complete. With it, the host is exposed from the start, the chrome
    // returns at the hand-off, and the reveal comes there too, one phase earlier.
    const QList<Row> rows{
        {Phase::background, false, 0, 0, true, 1, 0, true, false},
        {Phase::construction, false, 0, 0, true, 1, 0, true, false},
        {Phase::logo, false, 1, 0, true, 0, 1, true, false},
        {Phase::settling, false, 1, 0, true, 0, 1, false, false},
        {Phase::handoffApproach, false, 1, 0, true, 0, 0, false, false},
        {Phase::handoff, false, 1, 0, true, 0, 0, false, false},
        {Phase::complete, false, 1, 0, false, 0, 0, false, true},
        {Phase::background, true, 0, 4, false, 1, 0, true, false},
        {Phase::construction, true, 1, 0, false, 1, 0, true, false},
        {Phase::handoffApproach, true, 1, 0, false, 0, 0, true, false},
        {Phase::handoff, true, 1, 0, false, 0, 0, false, true},
        {Phase::complete, true, 1, 0, false, 0, 0, false, true},
    };
    for (const Row &r : rows) {
        // The third setting must not influence any of these values, so each row is checked with it
        // off and on.
        for (const bool transparency : {false, true}) {
            SCOPED_TRACE(std::string(toString(r.phase)) + (r.reduceMotion ? " reduced" : "") +
                         (transparency ? " solid" : ""));
            const LaunchWorkspacePresentation p{r.phase, r.reduceMotion, transparency};
            EXPECT_EQ(p.hostOpacity(), r.host);
            EXPECT_EQ(p.hostBlur(), r.blur);
            EXPECT_EQ(p.hostHiddenFromAccessibility(), r.hidden);
            EXPECT_EQ(p.coverOpacity(), r.cover);
            EXPECT_EQ(p.frostedGlassOpacity(), r.glass);
            EXPECT_EQ(p.windowChromeHidden(), r.chrome);
            EXPECT_EQ(p.isRevealed(), r.revealed);
        }
    }
    // Runs one step past both ends of the valid range 0 to 6, so a phase added or removed without
    // updating the conversion shows up here.
    for (int raw = -1; raw <= 7; ++raw) {
        const auto phase = launchPresentationPhaseFromRaw(raw);
        EXPECT_EQ(phase.has_value(), raw >= 0 && raw <= 6) << raw;
        if (phase)
            EXPECT_EQ(int(*phase), raw);
    }
    EXPECT_FALSE(launchSequenceModeFromRaw(2).has_value());
    EXPECT_EQ(launchSequenceModeFromRaw(1), LaunchSequenceMode::immediate);
}

TEST(OpeningStage, StartRecordDrawsNothingAndTheLogoRecordDrawsTheMaskedMark)
{
    const OpeningStageAnimator start(OpeningStageProperties::settled(Phase::background));
    EXPECT_TRUE(isClear(paintStage(start.frame(0), QSize(300, 200))));

    const OpeningStageAnimator logo(OpeningStageProperties::settled(Phase::logo));
    const QImage image = paintStage(logo.frame(0), QSize(1200, 800));
    // The construction is masked to a 150-point disc and the 200-point mark stands on it.
    QRect bounds;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 128)
                bounds |= QRect(x, y, 1, 1);
    // The mark is 0.76 * 200 = 152 wide. Pixels at half alpha or less are left out of the bounds,
    // which keeps soft edges from widening them.
    EXPECT_NEAR(bounds.width(), 152, 3);
    // QRect::center() works on whole pixel indices and rounds down: columns 524 to 675 give 599,
    // though their true middle is 600. The added half brings it within half a pixel.
    EXPECT_NEAR(bounds.center().x() + 0.5, 600, 1.5);
    EXPECT_NEAR(bounds.center().y() + 0.5, 400, 2.5);

    const OpeningStageAnimator dissolved(OpeningStageProperties::settled(Phase::complete));
    EXPECT_TRUE(isClear(paintStage(dissolved.frame(0), QSize(300, 200))));
}

TEST(OpeningStageAnimator, LayersKeepTheirOwnAnimations)
{
    OpeningStageAnimator animator;
    OpeningStageProperties next;
    next.animateGridLines = true;
    next.positionCircles = true;
    // A long linear transaction: the grid's own 0.8 s curve and the dots' delayed fade govern instead.
    animator.apply(next, IntroAnimation::linear(10.0), 0.0);
    OpeningStageFrame f = animator.frame(0.5);
    EXPECT_NEAR(f.dotRotation, 1.0, 1e-5); // 20° over 10 s, linear
    EXPECT_GT(f.grid[0], f.grid[4]);       // each line starts 0.06 s after the one before
    EXPECT_EQ(f.dotsFade, 0.0);            // waits 0.6 s
    // The first line has finished its 0.8 s, while the fifth started at 0.24 s and runs until 1.04
    // s.
    f = animator.frame(0.9);
    EXPECT_EQ(f.grid[0], 1.0);
    EXPECT_LT(f.grid[4], 1.0);
    // The dots' fade is complete 0.06 s after its wait of 0.6 s, far sooner than the 10 s
    // transaction would allow.
    EXPECT_EQ(animator.frame(0.66).dotsFade, 1.0);
    EXPECT_EQ(animator.frame(0.6 + 0.3).dotTwist, 12.0);
    // Without animation everything jumps, own animations included.
    OpeningStageAnimator jumping;
    jumping.apply(OpeningStageProperties::settled(Phase::logo), IntroAnimation::none(), 1.0);
    const OpeningStageFrame settled = jumping.frame(1.0);
    EXPECT_EQ(settled.markReveal, 1.0);
    EXPECT_EQ(settled.grid[4], 1.0);
    EXPECT_EQ(settled.whitenFade, 1.0);
    // The change was applied at time 1, yet the completion time is 0: with no animation there is
    // nothing left to wait for.
    EXPECT_EQ(jumping.completionTime(), 0.0);
}
