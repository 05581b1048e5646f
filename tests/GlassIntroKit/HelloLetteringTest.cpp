/*
 * Checks the word's geometry in lettering units and its placement on a canvas. The centre line is
 * flattened to points and resampled into 1600 equally spaced samples; anchors run parallel to
 * those samples, and a progress from 0 to 1 is turned into a segment and a fraction. The layout
 * builds on these to find the resting frame, to place single points and to return the part of the
 * line between two progresses. Several expected counts follow from the 1600 samples and have to
 * change with that number.
 */
#include "GlassIntroKit/Welcome/Model/HelloLettering.h"
#include "GlassIntroKit/Welcome/Model/HelloLayout.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace GlassIntroKit;

TEST(HelloLettering, SamplesRunFromTheTablesFirstPointToItsLastEquallySpaced)
{
    const QList<QPointF> flat = HelloLettering::flattened(HelloLettering::centerline());
    ASSERT_EQ(flat.size(), 1249);
    const QList<QPointF> &samples = HelloLettering::samples();
    ASSERT_EQ(samples.size(), 1600);
    EXPECT_EQ(samples.first(), QPointF(0, 238.7));
    EXPECT_EQ(samples.last(), QPointF(839, 119.7));
    EXPECT_EQ(flat.last(), QPointF(839, 119.7));
    // Equal steps along the flattened line: no chord is longer than a step, and only corners shorten one.
    double total = 0;
    for (qsizetype i = 1; i < flat.size(); ++i)
        total += QLineF(flat[i - 1], flat[i]).length();
    // 1600 samples bound 1599 steps, so that is the divisor.
    const double step = total / 1599;
    int shortened = 0;
    for (qsizetype i = 1; i < samples.size(); ++i) {
        const double chord = QLineF(samples[i - 1], samples[i]).length();
        ASSERT_LE(chord, step + 1e-9) << i;
        shortened += chord < step - 1e-6;
    }
    // A step within one straight piece keeps its full length; only a step that passes a bend is
    // shortened. Each bend falls into one step at most, so there cannot be more short chords than
    // flattened points.
    EXPECT_LT(shortened, 1249);
}

TEST(HelloLettering, AnchorsHoldTheWordStillOnceThePenPassesItsMiddle)
{
    const QList<double> &anchors = HelloLettering::anchors();
    ASSERT_EQ(anchors.size(), 1600);
    // 419.5 is half of 839: the finished word is held by its middle, which is what centres it in
    // the frame.
    EXPECT_NEAR(anchors.last(), 419.5, 1e-9);
    // Smoothing keeps the anchors inside the word and moving forwards only a little per sample.
    for (qsizetype i = 1; i < anchors.size(); ++i) {
        ASSERT_GE(anchors[i], 0);
        ASSERT_LE(anchors[i], 839);
        ASSERT_LT(std::abs(anchors[i] - anchors[i - 1]), 2.0) << i;
    }
    // The Gaussian keeps a constant list constant, edges included.
    const QList<double> flat(50, 3.25);
    // Near the ends the smoothing window reaches beyond the list, so a constant input would sag
    // there if the missing weight were not made up.
    for (const double v : HelloLettering::gaussianSmoothed(flat, 7))
        EXPECT_NEAR(v, 3.25, 1e-12);
}

TEST(HelloLettering, PositionClampsProgressToTheLastSegment)
{
    struct Row {
        double progress;
        HelloLettering::Position expected;
    };
    // Progress is multiplied by 1599, so 0.5 gives 799.5, segment 799 and fraction 0.5. The end is
    // {1598, 1} and not {1599, 0}, which keeps the sample after the segment readable. Out-of-range
    // values are held at the ends and a NaN counts as 0.
    for (const Row &r : {Row{1, {1598, 1}}, Row{-3, {0, 0}}, Row{7, {1598, 1}}, Row{0.5, {799, 0.5}},
                         Row{std::nan(""), {0, 0}}})
        EXPECT_EQ(HelloLettering::position(r.progress), r.expected) << r.progress;
}

TEST(HelloLayout, RestsAboveTheSeedAtMostFourHundredTwentyWide)
{
    struct Row {
        double width;
        double expected;
    };
    // Narrow canvases use 68 % of the width and wide ones 34 %, so 500 and 1000 both give 340. At
    // 639 the narrow share still holds: 34 % would be about 217, while 68 % is about 434 and is
    // cut to 420.
    for (const Row &r : {Row{500, 340}, Row{1000, 340}, Row{630, 420}, Row{2000, 420}, Row{639, 420}}) {
        const IntroCanvas canvas{QSizeF(r.width, 800), 0.76, std::nullopt};
        const HelloLayout layout = HelloLayout::resting(canvas);
        EXPECT_DOUBLE_EQ(layout.restingFrame.width(), r.expected) << r.width;
        EXPECT_DOUBLE_EQ(layout.restingFrame.center().x(), r.width / 2);
        EXPECT_DOUBLE_EQ(layout.restingFrame.center().y(), canvas.seedCenterY());
    }
}

TEST(HelloLayout, WrittenPartFollowsTheProgress)
{
    const HelloLayout layout = HelloLayout::resting(IntroCanvas{QSizeF(1000, 800), 0.76, std::nullopt});
    // An empty or reversed range gives an empty path instead of a single point or a line running
    // backwards.
    EXPECT_TRUE(layout.centerline(0.5, 0.5).isEmpty());
    EXPECT_TRUE(layout.centerline(0.6, 0.5).isEmpty());
    // The finished word fills its resting frame exactly: centred at scale width / 839.
    const QPainterPath word = layout.centerline(0, 1);
    const QRectF box = word.boundingRect();
    EXPECT_NEAR(box.left(), layout.restingFrame.left(), 1e-9);
    EXPECT_NEAR(box.right(), layout.restingFrame.right(), 1e-9);
    EXPECT_EQ(word.elementCount(), 1 + 1598 + 1);
    // While writing, the word is larger and the pen stays near the middle.
    const QPointF pen = layout.place(HelloLettering::samplePoint(0.2), 0.2);
    EXPECT_LT(std::abs(pen.x() - layout.restingFrame.center().x()), layout.restingFrame.width() * 0.3);
    const QPainterPath part = layout.centerline(0.1, 0.3);
    // 0.1 falls in segment 159 and 0.3 in segment 479. The path has its two cut ends and the
    // samples 160 to 479 between them, 322 elements in all.
    EXPECT_EQ(part.elementCount(), 2 + (479 - 159));
}
