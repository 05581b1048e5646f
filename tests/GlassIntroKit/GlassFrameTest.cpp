/*
 * Checks the outline a GlassFrame builds from its fields, and the path and collapse helpers used
 * around it. The helpers fix a 1000 by 800 canvas, ask for the outline with the resting word
 * layout, and measure it as bounding boxes or as antialiased pixels. Boxes give the size and place
 * of single parts; pixels serve where parts overlap and two differently built paths must fill the
 * same area. The threshold tests sample close to either side of a cut-off, so a changed constant
 * makes them fail.
 */
#include "GlassIntroKit/Welcome/Rendering/GlassFrame.h"
#include "GlassIntroKit/Welcome/Rendering/IntroFrame.h"
#include "GlassIntroKit/Welcome/Rendering/PathShapes.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

using namespace GlassIntroKit;

namespace {

IntroContext contextWith(GlassIntroMarkOutline outline)
{
    IntroContext context{IntroCanvas{QSizeF(1000, 800), 0.76, std::nullopt}, std::move(outline)};
    return context;
}

IntroContext symbolContext()
{
    return contextWith(GlassIntroMarkOutline(GlassIntroMarkOutline::Symbol{"star.fill"}, 0.76));
}

// A square of side 1 centred on the origin, as traced outlines are.
QPainterPath unitSquare()
{
    QPainterPath path;
    path.addRect(QRectF(-0.5, -0.5, 1, 1));
    return path;
}

QPainterPath outline(const GlassFrame &g, const IntroContext &context)
{
    return g.path(HelloLayout::resting(context.canvas), context.canvas.markDimension(), context);
}

// Gives one box per subpath, in the order the subpaths were added, so a test can count separate
// parts as well as measure them.
QList<QRectF> pieceBounds(const QPainterPath &path)
{
    QList<QRectF> boxes;
    for (const QPolygonF &polygon : path.toSubpathPolygons())
        boxes.append(polygon.boundingRect());
    return boxes;
}

QImage coverage(const QPainterPath &path, const QSize &size)
{
    QImage image(size, QImage::Format_Alpha8);
    // A new QImage holds undefined pixels, so it is cleared first. Only alpha is kept in this
    // format: 255 inside the path, 0 outside, and values between on the edges.
    image.fill(0);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(path, Qt::black);
    return image;
}

} // namespace

TEST(GlassFrame, NeutralFieldsAddNothing)
{
    const IntroContext context = symbolContext();
    EXPECT_TRUE(outline(GlassFrame(), context).isEmpty());
    GlassFrame sameProgress;
    sameProgress.from = 0.5;
    sameProgress.through = 0.5;
    EXPECT_TRUE(outline(sameProgress, context).isEmpty());

    // The whole word with the default travel stays on its centre line: its stroke reaches half a width
    // beyond the line on every side.
    GlassFrame word;
    word.through = 1;
    const HelloLayout layout = HelloLayout::resting(context.canvas);
    const double half = layout.restingStrokeWidth() / 2;
    const QRectF line = layout.centerline(0, 1).boundingRect();
    const QRectF stroke = outline(word, context).boundingRect();
    EXPECT_NEAR(stroke.left(), line.left() - half, 0.01);
    EXPECT_NEAR(stroke.top(), line.top() - half, 0.01);
    EXPECT_NEAR(stroke.right(), line.right() + half, 0.01);
    EXPECT_NEAR(stroke.bottom(), line.bottom() + half, 0.01);
}

TEST(GlassFrame, OrbsAndBeadsFollowTheirThresholds)
{
    const IntroContext context = symbolContext();
    GlassFrame beads;
    beads.beads = {QPointF(100, 100), QPointF(300, 100), QPointF(500, 100)};
    // Two diameters for three beads: 0.05 is too small to draw, 20 is used as given, and the bead
    // without an entry falls back to 16. Two boxes remain, and the first belongs to the bead at x
    // = 300.
    beads.beadDiameters = {0.05, 20};
    const QList<QRectF> boxes = pieceBounds(outline(beads, context));
    ASSERT_EQ(boxes.size(), 2);
    EXPECT_NEAR(boxes[0].width(), 20, 1e-9);
    EXPECT_NEAR(boxes[0].center().x(), 300, 1e-9);
    EXPECT_NEAR(boxes[1].width(), 16, 1e-9);

    GlassFrame orb;
    orb.orbCenter = QPointF(200, 200);
    // The limit itself still draws nothing: 0.5 gives an empty path, while 0.51 is drawn at its
    // true width.
    orb.orbDiameter = 0.5;
    EXPECT_TRUE(outline(orb, context).isEmpty());
    orb.orbDiameter = 0.51;
    EXPECT_NEAR(outline(orb, context).boundingRect().width(), 0.51, 1e-9);
    orb.orbCenter.reset();
    orb.orbDiameter = 40;
    EXPECT_TRUE(outline(orb, context).isEmpty());
}

TEST(GlassFrame, MarkGrowsFromTheStrokeWidthAndMorphsIntoTheCentreGlyph)
{
    IntroContext context = symbolContext();
    const double d = context.canvas.markDimension();
    const double m = 0.76 * d;
    const double w0 = HelloLayout::resting(context.canvas).restingStrokeWidth();
    GlassFrame g;
    g.markCenter = QPointF(500, 288);
    EXPECT_NEAR(outline(g, context).boundingRect().width(), w0, 1e-6);
    g.markGrowth = 1;
    EXPECT_NEAR(outline(g, context).boundingRect().width(), m, 1e-6);

    // Without a centre glyph the morph does nothing and the centre scale scales the mark.
    g.morph = 1;
    g.centerScale = 0.5;
    EXPECT_NEAR(outline(g, context).boundingRect().width(), m / 2, 1e-6);

    context.centerSymbol = "checkmark";
    context.outlines.insert("checkmark", unitSquare());
    struct Row {
        double morph;
        double width;
    };
    g.centerScale = 1;
    // The width in the first row is never read, because at morph 0.2 the test only asks for a
    // lower bound. At morph 1 the unit square is scaled to 0.92 of the body width m, and morph 3
    // gives the same box, so progress beyond 1 has no further effect.
    for (const Row &r : {Row{0.2, 0}, Row{1, 0.92 * m}, Row{3, 0.92 * m}}) {
        g.morph = r.morph;
        const QRectF box = outline(g, context).boundingRect();
        if (r.morph <= 0.2)
            EXPECT_GT(box.width(), 0.9 * 0.92 * m) << r.morph; // the mark alone, barely shrunk
        else
            EXPECT_NEAR(box.width(), r.width, 1e-6) << r.morph;
        EXPECT_NEAR(box.center().x(), 500, 1e-6);
    }
}

namespace {

// Pixels where two coverages disagree by more than half, and the pixels the first one fills.
std::pair<qint64, qint64> compare(const QImage &a, const QImage &b)
{
    qint64 filled = 0, differing = 0;
    for (int y = 0; y < a.height(); ++y) {
        const uchar *p = a.constScanLine(y);
        const uchar *q = b.constScanLine(y);
        for (int x = 0; x < a.width(); ++x) {
            filled += p[x] > 127;
            // Antialiased edges may round differently in the two paths, so a gap of up to 128 is
            // accepted. A pixel that is full in one image and empty in the other has a gap of 255
            // and counts.
            differing += std::abs(int(p[x]) - int(q[x])) > 128;
        }
    }
    return {differing, filled};
}

std::pair<qint64, qint64> gatheredAgainstUnited(const GlassFrame &g, const IntroContext &context)
{
    const HelloLayout layout = HelloLayout::resting(context.canvas);
    const double d = context.canvas.markDimension();
    return compare(coverage(g.path(layout, d, context), QSize(1000, 800)),
                   coverage(g.unitedPath(layout, d, context), QSize(1000, 800)));
}

} // namespace

TEST(GlassFrame, GatheredPartsCoverExactlyTheirUnion)
{
    // Word, mark with its aperture open, orb, wires, beads and tiles all overlapping: the winding-fill
    // gathering must fill what the boolean union fills.
    GlassFrame g;
    g.from = 0.1;
    g.through = 0.9;
    g.travel = QSizeF(-20, 10);
    g.markCenter = QPointF(520, 300);
    g.markGrowth = 0.8;
    g.apertureOpening = 1;
    g.orbDiameter = 90;
    QPainterPath wire;
    wire.moveTo(300, 500);
    wire.cubicTo(400, 300, 600, 700, 700, 300);
    QPainterPath reversed;
    // This wire runs right to left, against the first one. Under a winding fill, overlapping
    // outlines of opposite direction can sum to zero and leave a hole, so the test needs both
    // directions.
    reversed.moveTo(750, 250);
    reversed.lineTo(250, 320);
    g.wires = {wire, reversed};
    g.beads = {QPointF(300, 500), QPointF(700, 300)};
    g.nodes = {{QRectF(560, 260, 120, 80), 18}, {QRectF(280, 420, 60, 160), 12}};
    const auto [differing, filled] = gatheredAgainstUnited(g, contextWith(GlassIntroMarkOutline::standard()));
    // Two blank images would also agree, so this shows that there was something to compare.
    EXPECT_GT(filled, 20000);
    EXPECT_EQ(differing, 0);
}

TEST(GlassFrame, MarkApertureStaysOpenAmongOtherParts)
{
    // A symbol mark cut by its symbol (a square hole) beside a bead: the hole must stay clear.
    IntroContext context = symbolContext();
    context.markSymbol = "star.fill";
    context.outlines.insert("star.fill", unitSquare());
    GlassFrame g;
    g.markCenter = QPointF(500, 300);
    g.markGrowth = 1;
    g.apertureOpening = 1;
    g.beads = {QPointF(560, 300)};
    g.beadDiameters = {40};
    const auto [differing, filled] = gatheredAgainstUnited(g, context);
    EXPECT_GT(filled, 10000);
    EXPECT_EQ(differing, 0);
    const HelloLayout layout = HelloLayout::resting(context.canvas);
    // Both paths could fill the hole alike and still agree, so the centre pixel is checked by
    // itself.
    EXPECT_EQ(coverage(g.path(layout, context.canvas.markDimension(), context), QSize(1000, 800))
                  .pixelColor(500, 300)
                  .alpha(),
              0);
}

TEST(PathShapes, DegenerateSizesClampAtZero)
{
    EXPECT_EQ(PathShapes::circle(QPointF(2, 2), -1.2).boundingRect().width(), 0);
    EXPECT_EQ(PathShapes::roundedRect(QRectF(0, 0, -5, 10), 3).boundingRect().width(), 0);
    EXPECT_EQ(PathShapes::continuousRect(QRectF(0, 0, 10, -5), 30).boundingRect().height(), 0);
    const QRectF box = PathShapes::continuousRect(QRectF(10, 20, 100, 50), 40).boundingRect();
    EXPECT_NEAR(box.width(), 100, 1e-9);
    EXPECT_NEAR(box.height(), 50, 1e-9);
    QPainterPath line;
    line.moveTo(0, 0);
    line.lineTo(100, 0);
    line.lineTo(100, 100);
    // The line is 200 long, so 0.75 of it is 150: the whole first leg of 100, then 50 down the
    // second.
    EXPECT_EQ(PathShapes::trimmed(line, 0.75).currentPosition(), QPointF(100, 50));
    EXPECT_TRUE(PathShapes::trimmed(line, 0).isEmpty());
}

TEST(GlassFrame, CollapseAndSeedDecayEndAtTheirThresholds)
{
    // One frame serves all four calls below, since each returns a new frame and leaves this one as
    // it was.
    IntroFrame frame;
    frame.glass.append(GlassPiece{"main", PathShapes::circle(QPointF(100, 100), 80)});
    frame.looseGlass.append(GlassPiece{"loose", PathShapes::circle(QPointF(300, 100), 40)});
    const IntroCanvas canvas{QSizeF(1000, 800), 0.5, 600.0};
    const GlassSeed seed = canvas.seed();
    // The remaining size 1 - smootherstep(p) passes 0.02 between these two progresses.
    const IntroFrame kept = frame.collapsed(seed, 0.86473, canvas);
    EXPECT_EQ(kept.glass.size(), 2);
    EXPECT_EQ(kept.looseGlass.size(), 1);
    // At 0.86473 the remaining size is about 0.020001, and here it is about 0.019997. Once it is
    // below 0.02, the frame's own pieces and its loose glass are dropped together and the seed
    // alone is left.
    const IntroFrame gone = frame.collapsed(seed, 0.86474, canvas);
    ASSERT_EQ(gone.glass.size(), 1);
    EXPECT_EQ(gone.glass[0].id, QString("seed"));
    EXPECT_TRUE(gone.looseGlass.isEmpty());
    // The decaying seed's diameter factor passes 0.001 between these two times.
    EXPECT_EQ(frame.withDecayingSeed(seed, 0.5238).glass.first().id, QString("seed"));
    EXPECT_EQ(frame.withDecayingSeed(seed, 0.5239).glass.first().id, QString("main"));
}
