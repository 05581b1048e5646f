/*
 * Checks the geometry and the painted pictures of the intro's marks, and the catalog of symbols
 * they can show. Outlines are tested as paths, by comparing their points or by asking whether
 * chosen positions lie inside; pictures are painted into a transparent image and sampled by pixel.
 * The expected numbers come from ratios of the shorter side of the given rectangle, which is why
 * most rectangles are wider than they are high.
 */
#include "GlassIntroKit/API/GlassIntroMark.h"
#include "GlassIntroKit/API/StandardMark.h"
#include "GlassIntroKit/Glass/SymbolCatalog.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>

using namespace GlassIntroKit;

namespace {

// Keeps only the coordinates of each element, control points included, in path order. Two outlines
// match when they have the same number of points at the same places.
QList<QPointF> elementsOf(const QPainterPath &path)
{
    QList<QPointF> points;
    for (int i = 0; i < path.elementCount(); ++i)
        points.append(QPointF(path.elementAt(i)));
    return points;
}

QImage render(const std::function<void(QPainter &)> &draw, QSize size = QSize(200, 200))
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels; clearing it lets the tests tell painted areas from
    // untouched ones by alpha.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    draw(painter);
    return image;
}

QRect opaqueBounds(const QImage &image, int threshold)
{
    // Starts as a null rectangle, which adds nothing to a union, so the first matching pixel sets
    // the bounds. If no pixel is above the threshold, the result stays null.
    QRect bounds;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > threshold)
                bounds |= QRect(x, y, 1, 1);
    return bounds;
}

} // namespace

TEST(LightApertureShape, OnCurvePointsLieWhereTheLozengeTurns)
{
    const QPainterPath path = LightApertureShape::path(QRectF(0, 0, 100, 100));
    // A move and four cubic segments: on-curve points are elements 0, 3, 6, 9 and 12.
    ASSERT_EQ(path.elementCount(), 13);
    const QList<QPointF> expected{{75.1, 22.1}, {28.3, 27.2}, {24.5, 77.4}, {71.7, 72.8}};
    for (int i = 0; i < 4; ++i) {
        // Each cubic adds two control points and an end point, so element 3 ends the first segment
        // and element 6 the second. The expected values are given to one decimal, hence the
        // tolerance of 0.05.
        const QPointF p = path.elementAt(3 * i);
        EXPECT_NEAR(p.x(), expected[i].x(), 0.05) << i;
        EXPECT_NEAR(p.y(), expected[i].y(), 0.05) << i;
    }
    EXPECT_EQ(QPointF(path.elementAt(12)), QPointF(path.elementAt(0)));
}

TEST(StandardMarkView, LaysOutTheMarkInTheCentredSquare)
{
    const StandardMarkView::Layout layout = StandardMarkView::layout(QRectF(0, 0, 300, 200));
    EXPECT_EQ(layout.square, QRectF(50, 0, 200, 200));
    // All sizes follow from the square's side of 200: the pearl is 0.76 * 200 = 152 wide, and the
    // aperture's centre lies 0.142 * 200 = 28.4 left of and above the pearl's, at (121.6, 71.6).
    EXPECT_EQ(layout.pearl.size(), QSizeF(152, 152));
    EXPECT_EQ(layout.pearl.center(), QPointF(150, 100));
    EXPECT_NEAR(layout.aperture.width(), 105.2, 1e-9);
    EXPECT_NEAR(layout.aperture.center().x(), 121.6, 1e-9);
    EXPECT_NEAR(layout.aperture.center().y(), 71.6, 1e-9);

    // Drawn: the pearl is what shows (its shadow is faint), centred with its diameter.
    const QImage image =
        render([](QPainter &p) { StandardMarkView::paint(p, QRectF(0, 0, 300, 200), IntroEnvironment{}); },
               QSize(300, 200));
    const QRect bounds = opaqueBounds(image, 128);
    EXPECT_NEAR(bounds.width(), 152, 2);
    // QRect::center() gives a pixel index; adding 0.5 turns it into the coordinate of that pixel's
    // middle, which can be compared with 150.
    EXPECT_NEAR(bounds.center().x() + 0.5, 150, 1.5);
    // The aperture's amber sits at its centre; the pearl's lower right is white.
    const QColor amber = image.pixelColor(122, 72);
    EXPECT_GT(amber.red(), 240);
    EXPECT_LT(amber.blue(), 160);
    EXPECT_GT(image.pixelColor(190, 140).blue(), 220);
}

TEST(StandardMarkView, SchemeAndContrastChangeOnlyTheirColours)
{
    const auto draw = [](IntroEnvironment env) {
        return render([env](QPainter &p) { StandardMarkView::paint(p, QRectF(0, 0, 200, 200), env); });
    };
    const QImage light = draw({});
    const QImage dark = draw({false, false, true, false});
    const QImage contrast = draw({false, false, false, true});
    EXPECT_NE(light, dark);
    EXPECT_NE(light, contrast);
    // Increased contrast only strengthens the aperture's glow: the pearl's far side is unchanged.
    EXPECT_EQ(light.pixel(150, 150), contrast.pixel(150, 150));
}

TEST(GlassIntroMarkOutline, ClampsTheOpeningAndCutsTheSymbol)
{
    const GlassIntroMarkOutline symbol(GlassIntroMarkOutline::Symbol{QStringLiteral("star.fill")}, 0.76);
    QPainterPath unitSquare;
    unitSquare.addRect(QRectF(-0.5, -0.5, 1, 1));
    const QRectF rect(0, 0, 200, 100);
    QPainterPath body;
    // The body is 0.76 of the shorter side, 100, so it is 76 wide and starts at (200 - 76) / 2 =
    // 62 and (100 - 76) / 2 = 12.
    body.addEllipse(QRectF(62, 12, 76, 76));

    // No opening, a negative one, or no traced outline: exactly the body.
    EXPECT_EQ(elementsOf(symbol.path(rect, 0, unitSquare)), elementsOf(body));
    EXPECT_EQ(elementsOf(symbol.path(rect, -1, unitSquare)), elementsOf(body));
    EXPECT_EQ(elementsOf(symbol.path(rect, 1, std::nullopt)), elementsOf(body));
    EXPECT_EQ(symbol.path(rect, 0, unitSquare).boundingRect(), QRectF(62, 12, 76, 76));
    // Opening 2 is opening 1; the hole's side is 0.36 of the shorter side.
    const QPainterPath open = symbol.path(rect, 1, unitSquare);
    EXPECT_EQ(elementsOf(symbol.path(rect, 2, unitSquare)), elementsOf(open));
    EXPECT_FALSE(open.contains(QPointF(100, 50)));
    // The hole has a side of 36 and reaches 18 from the centre (100, 50). A corner point at 17.5
    // is therefore cut out, while 19 to the right is body again.
    EXPECT_FALSE(open.contains(QPointF(100 + 17.5, 50 + 17.5)));
    EXPECT_TRUE(open.contains(QPointF(100 + 19, 50)));
    EXPECT_TRUE(open.contains(QPointF(100, 50 - 30)));

    // A custom function receives the clamped opening.
    QList<double> openings;
    // The lambda holds a reference to this list, so the list has to outlive the calls made through
    // custom.
    const GlassIntroMarkOutline custom(GlassIntroMarkOutline::Custom{[&](const QRectF &, double o) {
                                           openings.append(o);
                                           return QPainterPath();
                                       }},
                                       0.5);
    for (const double o : {0.5, -1.0, 3.0})
        custom.path(rect, o);
    EXPECT_EQ(openings, (QList<double>{0.5, 0.0, 1.0}));
}

TEST(StandardMark, OutlineOpensTheApertureAboutItsCentre)
{
    const QRectF rect(0, 0, 200, 100);
    const QPainterPath closed = StandardMark::outline(rect, 0);
    EXPECT_EQ(closed.boundingRect(), QRectF(62, 12, 76, 76));
    EXPECT_EQ(elementsOf(StandardMark::outline(rect, -0.2)), elementsOf(closed));
    EXPECT_EQ(elementsOf(StandardMark::outline(rect, 1.5)), elementsOf(StandardMark::outline(rect, 1)));
    // The aperture centre (100 - 14.2, 50 - 14.2) is cut out at any opening above 0, growing with it.
    const QPointF apertureCentre(100 - 14.2, 50 - 14.2);
    EXPECT_TRUE(closed.contains(apertureCentre));
    EXPECT_FALSE(StandardMark::outline(rect, 0.1).contains(apertureCentre));
    // Along the lozenge's long axis, towards the top-right.
    const QPointF nearEdge = apertureCentre + QPointF(8, -8);
    EXPECT_TRUE(StandardMark::outline(rect, 0.3).contains(nearEdge));
    EXPECT_FALSE(StandardMark::outline(rect, 1).contains(nearEdge));
    EXPECT_TRUE(StandardMark::outline(rect, 1).contains(QPointF(120, 70)));
}

TEST(GlassIntroMark, PresetsAndTheSymbolPicture)
{
    const GlassIntroMark standard = GlassIntroMark::standard();
    // The light sits at the aperture's centre: 0.5 - 0.142 = 0.358 on both axes.
    EXPECT_EQ(standard.light, QPointF(0.358, 0.358));
    EXPECT_EQ(standard.bodyColor, QColor(Qt::white));
    EXPECT_TRUE(std::holds_alternative<GlassIntroMarkOutline::Custom>(standard.outline.kind));

    GlassIntroMark symbol = GlassIntroMark::symbol(QStringLiteral("gamecontroller.fill"), QColor(Qt::red));
    EXPECT_EQ(symbol.bodyColor, QColor(Qt::white));
    EXPECT_EQ(symbol.light, QPointF(0.5, 0.5));
    EXPECT_EQ(std::get<GlassIntroMarkOutline::Symbol>(symbol.outline.kind).name,
              QStringLiteral("gamecontroller.fill"));
    // The mark's ratio may change later; the outline keeps the ratio it was made with.
    symbol.bodyDiameterRatio = 0.5;
    EXPECT_EQ(symbol.outline.bodyDiameterRatio, 0.76);

    // Only the symbol is red; the body stays white.
    const QImage image =
        render([&](QPainter &p) { GlassIntroMarkView::paint(p, symbol, QRectF(0, 0, 200, 200), {}); });
    int red = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 200; ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() == 255 && c.red() > 200 && c.green() < 80 && c.blue() < 80)
                ++red;
        }
    EXPECT_GT(red, 500);
    // This pixel is 65 above the centre. A body with the changed ratio 0.5 would reach only 50,
    // while one with 0.76 reaches 76, so a white pixel here also shows that the picture did not
    // shrink with the mark's ratio.
    const QColor body = image.pixelColor(100, 35);
    EXPECT_EQ(body.red(), body.green());
    EXPECT_EQ(body.green(), body.blue());
    EXPECT_GT(body.red(), 235);
    const QRect redBounds = [&] {
        QRect bounds;
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 200; ++x) {
                const QColor c = image.pixelColor(x, y);
                if (c.red() > 200 && c.green() < 80)
                    bounds |= QRect(x, y, 1, 1);
            }
        return bounds;
    }();
    // The symbol's box is 0.36 * 200 = 72 wide, and one more pixel is allowed for soft edges.
    EXPECT_LE(redBounds.width(), 73);
    EXPECT_GE(redBounds.width(), 60);
}

TEST(SymbolCatalog, KnowsOnlyItsTable)
{
    // The scatter, node and icon defaults of the pages.
    EXPECT_EQ(SymbolCatalog::names(), (QStringList{"arrow.triangle.branch",
                                                   "bolt.fill",
                                                   "checkmark",
                                                   "cpu.fill",
                                                   "cube.transparent.fill",
                                                   "gamecontroller.fill",
                                                   "globe.americas.fill",
                                                   "hand.tap.fill",
                                                   "keyboard.fill",
                                                   "leaf.fill",
                                                   "map.fill",
                                                   "music.note",
                                                   "paintbrush.pointed.fill",
                                                   "photo.fill",
                                                   "rotate.3d.fill",
                                                   "shippingbox.fill",
                                                   "sparkles",
                                                   "speaker.wave.2.fill",
                                                   "square.stack.3d.up.fill",
                                                   "star.fill",
                                                   "wand.and.stars"}));
    // Each name in the table must also give a picture. A size of 40 at a ratio of 2 makes 80 by 80
    // pixels, and the drawn part has to span more than half of that width, so a blank or tiny
    // picture fails.
    for (const QString &name : SymbolCatalog::names()) {
        const QImage image = SymbolCatalog::image(name, QSizeF(40, 40), 2.0, Qt::black);
        ASSERT_FALSE(image.isNull()) << name.toStdString();
        EXPECT_EQ(image.size(), QSize(80, 80));
        EXPECT_GT(opaqueBounds(image, 128).width(), 40) << name.toStdString();
    }
    // Names are looked up, never opened as paths.
    for (const QString &name : {QStringLiteral("unknown"), QStringLiteral("../Symbols/star.fill"),
                                QStringLiteral(":/GlassIntroKit/Symbols/star.fill.svg"), QString()})
        EXPECT_TRUE(SymbolCatalog::image(name, QSizeF(40, 40), 1.0, Qt::black).isNull())
            << name.toStdString();
}
