/*
 * Pins down the symbols page with worked numbers rather than rendered pixels. The first tests
 * cover the scatter: symbols are dealt onto an inner and an outer ring, wait at a shared centre,
 * then spring out to resting places derived from the canvas. The later ones cover the motion built
 * on top of it, which puts the central mark and the scatter's bubbles into one frame. Its clock
 * starts at once after a mark and is 0.8 s behind for other entries, so a time that holds for the
 * scatter has to be shifted by that lead before it is compared with a frame.
 */
#include "GlassIntroKit/Welcome/Motions/Symbols/SymbolsMotion.h"
#include "GlassIntroKit/Welcome/Model/IntroPicture.h"
#include "PageContext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace GlassIntroKit;

namespace {

// A context whose symbols all have traced outlines: a unit square for every symbol, and a wide bar for
// "wide", both centred on the origin with their larger side 1 as the tracer makes them.
IntroContext tracedContext(const QSizeF &size, const QStringList &symbols, std::optional<QString> center)
{
    IntroContext context = pageContext(size, symbols);
    context.centerSymbol = std::move(center);
    QPainterPath square;
    square.addRect(QRectF(-0.5, -0.5, 1, 1));
    for (const QString &name : symbols)
        context.outlines.insert(name, square);
    QPainterPath bar;
    bar.addRect(QRectF(-0.5, -0.2, 1, 0.4));
    // Inserted after the loop, so a symbol called "wide" ends up with the bar and not with the
    // square the loop gave it.
    context.outlines.insert(QStringLiteral("wide"), bar);
    // Read through the context because the parameter was moved from above. Coming last, the
    // centre's square would also replace an outline of the same name.
    if (context.centerSymbol)
        context.outlines.insert(*context.centerSymbol, square);
    return context;
}

// The entry with no lead: motion times in the tests that use it are the scatter's own times.
const IntroHandoff afterMark = Handoff::Mark{};

} // namespace

TEST(SymbolScatter, FourSymbolsMakeInnerThreeAndOuterOneInAlternatingOrder)
{
    const QList<SymbolScatter::Bubble> bubbles = SymbolScatter::bubblesFor(
        {QStringLiteral("in1"), QStringLiteral("in2"), QStringLiteral("in3"), QStringLiteral("out1")});
    struct Expected {
        const char *symbol;
        double degrees;
        double reach;
        double size;
    };
    // Rows are in emergence order, not in input order. The three inner angles are 120° apart from
    // −70° (−70, 50, 170) for in1, in2 and in3, and the ring is taken as first, third, second. The
    // second place is the one drawn in to 0.92.
    const Expected expected[] = {
        {"in1", -70, 1, 64},
        {"in3", 170, 1, 56},
        {"in2", 50, 0.92, 56},
        {"out1", -65, 0.56, 46},
    };
    // Stops the test here on a wrong count, since the loop indexes four bubbles.
    ASSERT_EQ(bubbles.size(), 4);
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(bubbles[k].symbol, QLatin1String(expected[k].symbol));
        EXPECT_DOUBLE_EQ(bubbles[k].degrees, expected[k].degrees);
        EXPECT_DOUBLE_EQ(bubbles[k].reach, expected[k].reach);
        EXPECT_DOUBLE_EQ(bubbles[k].size, expected[k].size);
    }
}

TEST(SymbolScatter, RingCountsFollowTheNumberOfSymbols)
{
    // symbols → inner ring; three or fewer all go on the inner ring.
    const std::pair<int, int> cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 3}, {12, 7}, {16, 9}};
    for (const auto &[count, inner] : cases) {
        SCOPED_TRACE(count);
        const QList<SymbolScatter::Bubble> bubbles = SymbolScatter::bubblesFor(names(count));
        ASSERT_EQ(bubbles.size(), count);
        int onInner = 0;
        // Rings are told apart by reach alone: 0.56 marks the outer ring, while the inner ring
        // uses 1 or 0.92. A change of the outer reach must be made here and in the filter below
        // too, or the counts turn wrong.
        for (const SymbolScatter::Bubble &b : bubbles)
            onInner += b.reach != 0.56;
        EXPECT_EQ(onInner, inner);
    }
    // A lone symbol takes the first inner place, with the same angle, reach and size as in1 above.
    const QList<SymbolScatter::Bubble> one = SymbolScatter::bubblesFor({QStringLiteral("only")});
    EXPECT_EQ(one[0].degrees, -70);
    EXPECT_EQ(one[0].reach, 1);
    EXPECT_EQ(one[0].size, 64);

    // Twelve: the outer ring's five are spread evenly from −65°, and each symbol appears once.
    const QList<SymbolScatter::Bubble> twelve = SymbolScatter::bubblesFor(names(12));
    QList<double> outer;
    QStringList seen;
    for (const SymbolScatter::Bubble &b : twelve) {
        if (b.reach == 0.56)
            outer.append(b.degrees);
        seen.append(b.symbol);
    }
    // Bubbles come in emergence order, so the angles are sorted before the spacing is compared.
    // Five on the ring means steps of 360 / 5 = 72°: −65, 7, 79, 151, 223. The last stays 223 and
    // is not wrapped to −137.
    std::sort(outer.begin(), outer.end());
    EXPECT_EQ(outer, (QList<double>{-65, 7, 79, 151, 223}));
    // Sorting both lists compares them regardless of order but still counts repeats, so a symbol
    // that is lost or dealt twice fails.
    seen.sort();
    QStringList all = names(12);
    all.sort();
    EXPECT_EQ(seen, all);
}

TEST(SymbolScatter, RadiiAndSizesFollowTheCanvas)
{
    struct Case {
        QSizeF canvas;
        QSizeF radii;
        double sizeScale;
    };
    // The radii fit 0.4 of the width up to 460 and 0.25 of the height up to 210. 600 × 500 gives
    // 240 and 125, while 1400 × 1000 would give 560 and 250 and is held at both limits. The 639
    // and 640 rows share a height, so they show that the width switches the size scale, with 640
    // already at full size.
    const Case cases[] = {
        {QSizeF(600, 500), QSizeF(240, 125), 0.8},
        {QSizeF(1400, 1000), QSizeF(460, 210), 1},
        {QSizeF(639, 800), QSizeF(255.6, 200), 0.8},
        {QSizeF(640, 800), QSizeF(256, 200), 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.canvas.width());
        const SymbolsMotion motion(afterMark, pageContext(c.canvas, names(4)));
        const SymbolScatter &scatter = motion.scatter();
        EXPECT_DOUBLE_EQ(scatter.radii.width(), c.radii.width());
        EXPECT_DOUBLE_EQ(scatter.radii.height(), c.radii.height());
        EXPECT_EQ(scatter.sizeScale, c.sizeScale);
        // The scatter's centre has to be the seed's, so that bubbles emerge from where the mark
        // stands.
        EXPECT_EQ(scatter.center, motion.context().canvas.seed().center);
        EXPECT_EQ(scatter.canvasSize, c.canvas);
    }
}

TEST(SymbolScatter, BubblesAppearTogetherAtTheCentreAndLeaveOneAfterAnother)
{
    // A canvas this wide has size scale 1, so the diameters below are plain fractions of the
    // bubble sizes.
    const SymbolScatter scatter = SymbolScatter::around(QPointF(700, 360), QSizeF(1400, 1000), names(12));
    EXPECT_TRUE(scatter.bubblesAt(1.1).isEmpty());
    EXPECT_TRUE(scatter.bubblesAt(1.1499).isEmpty());

    const QList<ScatterBubbleFrame> born = scatter.bubblesAt(1.15);
    ASSERT_EQ(born.size(), 12);
    for (int k = 0; k < 12; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(born[k].id, k);
        EXPECT_EQ(born[k].symbol, scatter.bubbles[k].symbol);
        EXPECT_EQ(born[k].center, QPointF(700, 360));
        EXPECT_DOUBLE_EQ(born[k].diameter, 0.3 * scatter.bubbles[k].size);
        // No blur at birth, because the nearest edge is 360 points away and the blurred margin is
        // 0.3 × 1000 = 300.
        EXPECT_EQ(born[k].blur, 0);
    }

    // The k-th bubble is still at the centre at its delay and has left just after it; the first ten go
    // 0.07 s apart from 1.2, the eleventh at 2.33 and the twelfth 0.05 s later.
    const double delays[] = {1.2, 1.27, 1.34, 1.41, 1.48, 1.55, 1.62, 1.69, 1.76, 1.83, 2.33, 2.38};
    for (int k = 0; k < 12; ++k) {
        SCOPED_TRACE(k);
        // Indexing by k just before its delay also relies on waiting bubbles being listed from
        // 1.15 on, not only once they move.
        EXPECT_EQ(scatter.bubblesAt(delays[k] - 1e-9)[k].center, QPointF(700, 360));
        EXPECT_NE(scatter.bubblesAt(delays[k] + 0.01)[k].center, QPointF(700, 360));
    }
    // At exactly its delay a bubble has not moved yet; the delay is the last moment at the centre.
    EXPECT_EQ(scatter.bubblesAt(2.33)[10].center, QPointF(700, 360));
    // Waiting does not grow a bubble: the eleventh has been visible for over a second and still
    // has its birth diameter.
    EXPECT_EQ(scatter.bubblesAt(2.3)[10].diameter, 0.3 * scatter.bubbles[10].size);
}

TEST(SymbolScatter, BubblesSettleOnTheirRingsAtFullSize)
{
    const QPointF c(300, 180);
    const SymbolScatter scatter = SymbolScatter::around(c, QSizeF(600, 500), names(4));
    // A minute in, the springs have died down enough to compare with the resting places to within
    // 1e-6.
    const QList<ScatterBubbleFrame> rest = scatter.bubblesAt(60);
    ASSERT_EQ(rest.size(), 4);
    // In emergence order: inner 1 (−70°, reach 1), inner 3 (170°, 1), inner 2 (50°, 0.92), outer 1 (−65°,
    // 0.56).
    const double degrees[] = {-70, 170, 50, -65};
    const double reach[] = {1, 1, 0.92, 0.56};
    const double size[] = {64, 56, 56, 46};
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        // Worked for the first bubble: the radii are 240 and 125, so it rests at x = 300 + 240 ×
        // cos(−70°) ≈ 382.1 and y = 180 + 125 × sin(−70°) ≈ 62.5, with a diameter of 0.8 × 64 =
        // 51.2.
        const double a = degrees[k] * std::numbers::pi / 180;
        EXPECT_NEAR(rest[k].center.x(), c.x() + 240 * reach[k] * std::cos(a), 1e-6);
        EXPECT_NEAR(rest[k].center.y(), c.y() + 125 * reach[k] * std::sin(a), 1e-6);
        EXPECT_NEAR(rest[k].diameter, 0.8 * size[k], 1e-9);
    }
    // −70° points up and slightly right, 170° left and slightly down: screen y grows downwards.
    EXPECT_LT(rest[0].center.y(), c.y());
    EXPECT_GT(rest[0].center.x(), c.x());
    EXPECT_LT(rest[1].center.x(), c.x());
    EXPECT_GT(rest[1].center.y(), c.y());

    // The springs overshoot: the first bubble flies past its ring before it settles.
    double farthest = 0;
    // Starts at the first bubble's delay and tracks its height above the centre. The resting
    // height is about 117.46, and the extra 0.01 below keeps rounding from passing as an
    // overshoot.
    for (double t = 1.2; t < 5; t += 0.01)
        farthest = std::max(farthest, c.y() - scatter.bubblesAt(t)[0].center.y());
    EXPECT_GT(farthest, 125 * std::sin(70 * std::numbers::pi / 180) + 0.01);
}

TEST(SymbolScatter, BubblesNearTheEdgeBlur)
{
    // On a 1000 × 500 canvas a bubble blurs fully on the edge and not at all 150 points (0.3 × 500) in.
    const std::pair<QPointF, double> cases[] = {
        {QPointF(0, 250), 9},   {QPointF(500, 0), 9},    {QPointF(1000, 250), 9},
        {QPointF(500, 500), 9}, {QPointF(75, 250), 4.5}, {QPointF(500, 425), 4.5},
        {QPointF(150, 250), 0}, {QPointF(500, 250), 0},  {QPointF(-20, 250), 9},
    };
    // Blur falls in a straight line from 9 with the distance to the nearest edge: 75 of the 150
    // points in leaves 9 × (1 − 75 / 150) = 4.5. A centre outside the canvas stays at 9 instead of
    // going beyond it.
    for (const auto &[centre, blur] : cases) {
        SCOPED_TRACE(centre.x());
        SCOPED_TRACE(centre.y());
        const SymbolScatter scatter = SymbolScatter::around(centre, QSizeF(1000, 500), {QStringLiteral("a")});
        // At 1.15 the bubble still sits on the scatter's centre, so choosing the centre chooses
        // the spot whose blur is measured.
        EXPECT_NEAR(scatter.bubblesAt(1.15)[0].blur, blur, 1e-12);
    }
}

TEST(SymbolScatter, BubblePathIsTheOutlineOrAHalfSizeCircle)
{
    QHash<QString, QPainterPath> outlines;
    QPainterPath bar;
    bar.addRect(QRectF(-0.5, -0.2, 1, 0.4));
    outlines.insert(QStringLiteral("wide"), bar);

    // An outline has its larger side 1, so the diameter is a plain scale factor: 1 × 0.4 at 60
    // becomes 60 × 24.
    const QRectF traced =
        ScatterBubbleFrame{0, QStringLiteral("wide"), QPointF(100, 50), 60, 0}.path(outlines).boundingRect();
    EXPECT_NEAR(traced.width(), 60, 1e-9);
    EXPECT_NEAR(traced.height(), 24, 1e-9);
    EXPECT_NEAR(traced.center().x(), 100, 1e-9);
    EXPECT_NEAR(traced.center().y(), 50, 1e-9);

    // A name with no outline falls back to a circle half the diameter wide, 30 for 60, around the
    // same centre.
    const QRectF untraced =
        ScatterBubbleFrame{1, QStringLiteral("gone"), QPointF(100, 50), 60, 0}.path(outlines).boundingRect();
    EXPECT_NEAR(untraced.width(), 30, 1e-6);
    EXPECT_NEAR(untraced.height(), 30, 1e-6);
    EXPECT_NEAR(untraced.center().x(), 100, 1e-6);
    EXPECT_NEAR(untraced.center().y(), 50, 1e-6);
}

TEST(SymbolsMotion, TimesHandOffAndPictureDependOnTheEntry)
{
    IntroContext context = pageContext(QSizeF(1000, 800), names(4));
    context.centerSymbol = QStringLiteral("centre");
    const SymbolsMotion fromMark(afterMark, context);
    EXPECT_EQ(fromMark.lead(), 0);
    EXPECT_DOUBLE_EQ(fromMark.settleTime(), 4.4);
    EXPECT_DOUBLE_EQ(fromMark.textTime(), 1.9);
    EXPECT_TRUE(fromMark.absorbsSeed());
    EXPECT_EQ(fromMark.exitDuration(), 0.9);
    EXPECT_FALSE(fromMark.isLive());
    EXPECT_FALSE(fromMark.isInteractive());

    // Word is a hand-off too, yet it gets the lead: what counts is that the previous page left a
    // mark, not that there was a previous page. The 0.8 s is added to both times, 4.4 to 5.2 and
    // 1.9 to 2.7.
    for (const IntroEntry &entry : {IntroEntry(Entry::FromSeed{}), IntroEntry(Entry::Empty{}),
                                    IntroEntry(IntroHandoff(Handoff::Word{}))}) {
        const SymbolsMotion other(entry, context);
        EXPECT_EQ(other.lead(), 0.8);
        EXPECT_DOUBLE_EQ(other.settleTime(), 5.2);
        EXPECT_DOUBLE_EQ(other.textTime(), 2.7);
    }

    EXPECT_TRUE(SymbolsMotion::continues(Handoff::Mark{}));
    for (const IntroHandoff &h : {IntroHandoff(Handoff::Word{}), IntroHandoff(Handoff::Launch{}),
                                  IntroHandoff(Handoff::Symbols{}), IntroHandoff(Handoff::Other{})})
        EXPECT_FALSE(SymbolsMotion::continues(h));

    // The hand-off names the page's symbols and centre, also while bubbles are still in flight.
    for (const double t : {0.0, 1.5, 4.4, 30.0}) {
        const IntroHandoff handoff = fromMark.handoff(t, {});
        const auto *symbols = std::get_if<Handoff::Symbols>(&handoff);
        ASSERT_TRUE(symbols);
        EXPECT_EQ(symbols->scatter, names(4));
        EXPECT_EQ(symbols->center, std::optional<QString>(QStringLiteral("centre")));
    }

    // The symbols picture is played by this motion, not a stand-in that draws nothing.
    const PictureMotionType &type = IntroPictureKind::motionType(IntroPicture::symbols);
    EXPECT_FALSE(type.arrivesEmpty);
    EXPECT_TRUE(type.continues(Handoff::Mark{}));
    EXPECT_FALSE(type.continues(Handoff::Word{}));
    const IntroMotionPointer built = type.make(IntroEntry(afterMark), context);
    ASSERT_TRUE(dynamic_cast<const SymbolsMotion *>(built.get()));
    // At 3 s the four bubbles are out, so with the mark there are five pieces.
    EXPECT_EQ(built->frame(3, {}).glass.size(), 5);
}

TEST(SymbolsMotion, FromTheMarkTheMarkIsWholeAtOnceFromTheSeedItRegrows)
{
    const IntroContext context = pageContext(QSizeF(1000, 800), names(4));
    const SymbolsMotion fromMark(afterMark, context);
    EXPECT_EQ(fromMark.glassFrame(0).markGrowth, 1);
    EXPECT_EQ(fromMark.glassFrame(0).apertureOpening, 1);
    EXPECT_EQ(fromMark.glassFrame(0).markCenter, context.canvas.seed().center);

    const SymbolsMotion fromSeed(Entry::FromSeed{}, context);
    const GlassFrame first = fromSeed.glassFrame(0);
    // The drawn body starts exactly as large as the seed: the growth runs from a pen point (0) to the body
    // (1).
    const double point = HelloLayout::resting(context.canvas).restingStrokeWidth();
    // The growth g solves point + g × (body − point) = seed diameter, which makes the first frame
    // match the seed without a jump.
    const double body = context.canvas.bodyDiameterRatio * context.canvas.markDimension();
    EXPECT_NEAR(point + first.markGrowth * (body - point), context.canvas.seed().diameter, 1e-9);
    EXPECT_GT(first.markGrowth, 0.9);
    EXPECT_LT(first.markGrowth, 1);
    EXPECT_EQ(first.apertureOpening, 0);
    EXPECT_EQ(fromSeed.glassFrame(0.2).apertureOpening, 0); // opens only from a quarter of the lead
    EXPECT_GT(fromSeed.glassFrame(0.5).apertureOpening, 0);
    EXPECT_EQ(fromSeed.glassFrame(0.8).apertureOpening, 1);
    EXPECT_EQ(fromSeed.glassFrame(0.8).markGrowth, 1);
    // Nothing else moves during the lead: no morph, no scaling, no bubbles.
    EXPECT_EQ(fromSeed.glassFrame(0.8).morph, 0);
    // Bubbles are born at 1.15 on the scatter's clock, which is 1.95 on the page's clock after a
    // lead of 0.8. The 1.14 and 1.15 pairs check both sides of that moment for both entries.
    EXPECT_EQ(fromSeed.frame(0.8 + 1.14, {}).glass.size(), 1);
    EXPECT_EQ(fromSeed.frame(0.8 + 1.15, {}).glass.size(), 5);
    EXPECT_EQ(fromMark.frame(1.14, {}).glass.size(), 1);
    EXPECT_EQ(fromMark.frame(1.15, {}).glass.size(), 5);

    // On canvases so small that the body is within a point of a pen point the growth stays a fraction.
    for (const QSizeF &size : {QSizeF(2, 2), QSizeF(20, 20)}) {
        SCOPED_TRACE(size.width());
        const SymbolsMotion tiny(Entry::FromSeed{}, pageContext(size, names(2)));
        // When body and pen point nearly coincide, the fraction that would reproduce the seed is
        // badly determined, so only its range and its end value are checked.
        EXPECT_GE(tiny.glassFrame(0).markGrowth, 0);
        EXPECT_LE(tiny.glassFrame(0).markGrowth, 1);
        EXPECT_EQ(tiny.glassFrame(0.8).markGrowth, 1);
    }
}

TEST(SymbolsMotion, TheCentreShrinksAndATracedGlyphReplacesTheBody)
{
    struct Case {
        const char *name;
        std::optional<QString> center;
        bool traced;
    };
    // Either way there is no glyph to swap in, so the mark's body must stay whole while the morph
    // runs and the centre shrinks.
    const Case plain[] = {{"no centre", std::nullopt, false},
                          {"untraced centre", QStringLiteral("c"), false}};
    for (const Case &c : plain) {
        SCOPED_TRACE(c.name);
        IntroContext context = pageContext(QSizeF(1000, 800), names(3));
        context.centerSymbol = c.center;
        const SymbolsMotion motion(afterMark, context);
        EXPECT_EQ(motion.glassFrame(0).centerScale, 1);
        EXPECT_EQ(motion.glassFrame(1.0).centerScale, 1);
        EXPECT_DOUBLE_EQ(motion.glassFrame(2.4).centerScale, 0.55);
        EXPECT_DOUBLE_EQ(motion.glassFrame(10).centerScale, 0.55);
        for (const double t : {0.0, 0.5, 0.9, 2.0})
            EXPECT_EQ(motion.glassFrame(t).markGrowth, 1) << t;
        // The morph takes 0.9 s and is at exactly one half midway.
        EXPECT_EQ(motion.glassFrame(0.45).morph, 0.5);
        EXPECT_EQ(motion.glassFrame(0.9).morph, 1);
    }

    const SymbolsMotion traced(afterMark, tracedContext(QSizeF(1000, 800), names(3), QStringLiteral("c")));
    // With an outline the centre scale has two jobs: it first grows the glyph from 0.02 to 1
    // during the morph, then shrinks it to the same 0.55 as the untraced centre.
    EXPECT_NEAR(traced.glassFrame(0).centerScale, 0.02, 1e-12);
    EXPECT_EQ(traced.glassFrame(0).markGrowth, 1);
    // The glyph is in fully once the morph passes 32 %; the body is gone when the morph ends.
    EXPECT_EQ(traced.glassFrame(0.9).centerScale, 1);
    EXPECT_EQ(traced.glassFrame(0.9).markGrowth, 0);
    // Brackets the body's fade, still there at 0.6 and already reduced at 0.8, without fixing its
    // curve.
    EXPECT_GT(traced.glassFrame(0.6).markGrowth, 0);
    EXPECT_LT(traced.glassFrame(0.8).markGrowth, 1);
    EXPECT_DOUBLE_EQ(traced.glassFrame(2.4).centerScale, 0.55);
    EXPECT_EQ(traced.glassFrame(2.4).markGrowth, 0);
    // From the seed the same happens one lead later, on the page's own clock.
    const SymbolsMotion tracedFromSeed(Entry::FromSeed{},
                                       tracedContext(QSizeF(1000, 800), names(3), QStringLiteral("c")));
    EXPECT_NEAR(tracedFromSeed.glassFrame(0.8).centerScale, 0.02, 1e-12);
    // 1.7 is the lead of 0.8 plus the morph's 0.9.
    EXPECT_EQ(tracedFromSeed.glassFrame(1.7).markGrowth, 0);
}

TEST(SymbolsMotion, FramePiecesAreTheMarkThenTheBubblesInEmergenceOrder)
{
    const QStringList symbols{QStringLiteral("wide"), QStringLiteral("a"), QStringLiteral("untraced")};
    IntroContext context = tracedContext(QSizeF(1000, 800), {QStringLiteral("a")}, std::nullopt);
    // Replaced only after the outlines were made from a shorter list, which leaves "untraced" on
    // the page without an outline.
    context.symbols = symbols;
    const SymbolsMotion motion(afterMark, context);

    EXPECT_TRUE(motion.frame(0, {}).glass[0].id == QLatin1String("main"));
    const IntroFrame frame = motion.frame(20, {});
    ASSERT_EQ(frame.glass.size(), 4);
    EXPECT_EQ(frame.glass[0].id, QStringLiteral("main"));
    EXPECT_FALSE(frame.glass[0].path.isEmpty());
    // With no lead the frame and the scatter share a clock, so the same time can be asked of both.
    const QList<ScatterBubbleFrame> bubbles = motion.scatter().bubblesAt(20);
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        // The mark holds index 0, so bubble k is piece k + 1, while its id keeps counting from 0.
        const GlassPiece &piece = frame.glass[k + 1];
        EXPECT_EQ(piece.id, QStringLiteral("bubble.%1").arg(k));
        EXPECT_EQ(piece.blur, bubbles[k].blur);
        EXPECT_EQ(piece.opacity, 1);
        EXPECT_EQ(piece.tint, 0);
        const QRectF box = piece.path.boundingRect();
        EXPECT_NEAR(box.center().x(), bubbles[k].center.x(), 1e-6);
        EXPECT_NEAR(box.center().y(), bubbles[k].center.y(), 1e-6);
    }
    // Emergence order: wide (inner 1), untraced (inner 3), a (inner 2).
    EXPECT_NEAR(frame.glass[1].path.boundingRect().width(), 64, 1e-6);
    EXPECT_NEAR(frame.glass[1].path.boundingRect().height(), 0.4 * 64, 1e-6);
    // The fallback circle is half of the third inner bubble's 56; the traced square in the next
    // line fills its 56.
    EXPECT_NEAR(frame.glass[2].path.boundingRect().width(), 28, 1e-6);
    EXPECT_NEAR(frame.glass[3].path.boundingRect().width(), 56, 1e-6);

    // The page draws with glass pieces alone, so the other layers of the frame must stay empty or
    // unset.
    EXPECT_EQ(frame.glassOpacity, 1);
    EXPECT_TRUE(frame.looseGlass.isEmpty());
    EXPECT_TRUE(frame.symbols.isEmpty());
    EXPECT_TRUE(frame.lines.isEmpty());
    EXPECT_TRUE(frame.particles.isEmpty());
    EXPECT_TRUE(frame.sheens.isEmpty());
    EXPECT_FALSE(frame.scene);
    EXPECT_FALSE(frame.mark);
    EXPECT_FALSE(frame.card);

    // Without symbols only the mark is drawn.
    const SymbolsMotion empty(afterMark, pageContext(QSizeF(1000, 800), {}));
    EXPECT_EQ(empty.frame(20, {}).glass.size(), 1);
}
