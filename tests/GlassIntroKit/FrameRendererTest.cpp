#include "GlassIntroKit/Welcome/Rendering/FrameRenderer.h"
#include "GlassIntroKit/Glass/GlassPainter.h"
#include "GlassIntroKit/Welcome/Motions/Card/CardMotion.h"
#include "GlassIntroKit/Welcome/Motions/Launch/LaunchMotion.h"
#include "GlassIntroKit/Welcome/Motions/Mark/MarkMotion.h"
#include "GlassIntroKit/Welcome/Rendering/MarkSpriteRenderer.h"
#include "GlassIntroKit/Welcome/Rendering/PathShapes.h"

#include <QLabel>
#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

using namespace GlassIntroKit;

namespace {

QImage canvasImage(const QSize &size, const QColor &fill = Qt::transparent)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(fill);
    return image;
}

WelcomeContent contentWithCard()
{
    GlassIntro intro("Tarsel");
    intro.pages = {GlassIntroPage::greetingPage("g", ""), GlassIntroPage::cardPage("c", "", [] {
                       auto *label = new QLabel("Hello");
                       label->setAutoFillBackground(true);
                       return label;
                   })};
    return WelcomeContent(intro);
}

QImage draw(const IntroFrame &frame, const QSize &size, const QColor &backdrop = Qt::transparent,
            const WelcomeContent &content = contentWithCard())
{
    QImage image = canvasImage(size, backdrop);
    QPainter painter(&image);
    FrameRenderer::paint(painter, frame, QSizeF(size), content);
    return image;
}

// The smallest rectangle of pixels whose alpha is above the threshold.
QRect alphaBounds(const QImage &image, int threshold = 0)
{
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > threshold)
                box |= QRect(x, y, 1, 1);
    return box;
}

GlassPiece square(const QString &id, const QRectF &rect, double tint = 0)
{
    return GlassPiece{id, PathShapes::roundedRect(rect, 0), 0, 1, tint};
}

int difference(QRgb a, QRgb b)
{
    return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b)) +
           std::abs(qAlpha(a) - qAlpha(b));
}

// The joined glass worked out the plain way: every shape's 3-4 chamfer distance (in thirds of a pixel) over
// the whole canvas, the two nearest shapes' smooth minimum at every pixel, a second shape beyond the reach
// where it lifts a pixel by less than half a step counting as none, and each shape's own coverage kept.
QImage joinedByHand(const QList<QImage> &coverages, double spacing)
{
    const QSize size = coverages.first().size();
    const int w = size.width();
    const int h = size.height();
    const float k = float(spacing / (2 * std::log(2.0)));
    const int reachThirds = 3 * (int(std::ceil(k * std::log(510.0 * std::max(k, 1.0f)))) + 2);
    constexpr int none = 1 << 20;
    std::vector<int> nearest(size_t(w) * h, none), second(size_t(w) * h, none), d(size_t(w) * h);
    for (const QImage &coverage : coverages) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                d[size_t(y) * w + x] = qAlpha(coverage.pixel(x, y)) >= 128 ? 0 : none;
        const auto relax = [&](int x, int y, int dx, int dy, int step) {
            if (x + dx >= 0 && x + dx < w && y + dy >= 0 && y + dy < h)
                d[size_t(y) * w + x] = std::min(d[size_t(y) * w + x], d[size_t(y + dy) * w + x + dx] + step);
        };
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                relax(x, y, -1, 0, 3), relax(x, y, -1, -1, 4), relax(x, y, 0, -1, 3), relax(x, y, 1, -1, 4);
            }
        for (int y = h - 1; y >= 0; --y)
            for (int x = w - 1; x >= 0; --x) {
                relax(x, y, 1, 0, 3), relax(x, y, 1, 1, 4), relax(x, y, 0, 1, 3), relax(x, y, -1, 1, 4);
            }
        for (size_t i = 0; i < d.size(); ++i) {
            second[i] = std::min(second[i], std::max(nearest[i], d[i]));
            nearest[i] = std::min(nearest[i], d[i]);
        }
    }
    QImage joined(size, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const size_t i = size_t(y) * w + x;
            int alpha = 0;
            if (nearest[i] < none) {
                const float d1 = float(nearest[i]) / 3;
                const float d2 =
                    second[i] >= reachThirds ? std::numeric_limits<float>::infinity() : float(second[i]) / 3;
                const float field = d1 - k * std::log1p(std::exp(-(d2 - d1) / k));
                alpha = int(std::lround(std::clamp(0.5f - field, 0.0f, 1.0f) * 255));
            }
            for (const QImage &coverage : coverages)
                alpha = std::max(alpha, qAlpha(coverage.pixel(x, y)));
            joined.setPixel(x, y, qRgba(0, 0, 0, alpha));
        }
    }
    return joined;
}

} // namespace

TEST(FrameRenderer, EmptyFrameLeavesEveryPixelTransparent)
{
    const QImage image = draw(IntroFrame::empty(), QSize(120, 90));
    EXPECT_TRUE(alphaBounds(image).isNull());
}

TEST(FrameRenderer, GlassOpacityHidesTheJoinedGlassOnly)
{
    IntroFrame frame;
    frame.glass = {square("left", QRectF(20, 40, 80, 80))};
    frame.looseGlass = {square("right", QRectF(200, 40, 80, 80))};
    frame.glassOpacity = 0;
    const QColor grey(90, 100, 110);
    const QImage image = draw(frame, QSize(320, 160), grey);
    EXPECT_EQ(image.pixel(60, 80), grey.rgba());
    EXPECT_GT(difference(image.pixel(240, 80), grey.rgba()), 12);
    // Tint brightens the glass.
    frame.looseGlass[0].tint = 0.3;
    const QImage tinted = draw(frame, QSize(320, 160), grey);
    EXPECT_GT(qRed(tinted.pixel(240, 80)), qRed(image.pixel(240, 80)) + 30);
}

TEST(FrameRenderer, JoinedGlassFlowsAcrossSmallGapsLooseGlassDoesNot)
{
    const QList<GlassPiece> pieces = {square("a", QRectF(40, 40, 100, 100)),
                                      square("b", QRectF(170, 40, 100, 100))};
    // The 30-point gap runs from x 140 to 170; its middle is x 155.
    const auto coverageOf = [](const QRectF &rect) {
        return GlassPainter::coverage(PathShapes::continuousRect(rect, 50), QSize(320, 180), 1);
    };
    const QImage merged = GlassPainter::merged(
        {coverageOf(QRectF(40, 40, 100, 100)), coverageOf(QRectF(170, 40, 100, 100))}, 1);
    for (int x = 40; x < 270; ++x)
        ASSERT_GT(qAlpha(merged.pixel(x, 90)), 127) << x;
    // 50 points apart they stay apart, and one shape alone keeps its outline.
    const QImage apartMask = GlassPainter::merged(
        {coverageOf(QRectF(20, 40, 100, 100)), coverageOf(QRectF(170, 40, 100, 100))}, 1);
    EXPECT_EQ(qAlpha(apartMask.pixel(145, 90)), 0);
    const QImage single = coverageOf(QRectF(40, 40, 100, 100));
    const QImage alone = GlassPainter::merged({single}, 1);
    for (int y = 0; y < 180; y += 3)
        for (int x = 0; x < 320; x += 3)
            ASSERT_LE(std::abs(qAlpha(alone.pixel(x, y)) - qAlpha(single.pixel(x, y))), 160) << x << "," << y;

    // Sixteen shapes piled on one spot swell no further than two do: the pile is one shape and a rim.
    const QRectF spot(120, 50, 80, 80);
    const QImage two = GlassPainter::merged({coverageOf(spot), coverageOf(spot)}, 1);
    const QImage sixteen = GlassPainter::merged(QList<QImage>(16, coverageOf(spot)), 1);
    const auto reach = [](const QImage &mask) {
        int right = 0;
        for (int x = 0; x < mask.width(); ++x)
            if (qAlpha(mask.pixel(x, 90)) > 127)
                right = x;
        return right;
    };
    EXPECT_LE(reach(two), 200 + 23);
    EXPECT_EQ(reach(sixteen), reach(two));

    const QColor grey(90, 100, 110);
    IntroFrame together;
    together.glass = pieces;
    IntroFrame apart;
    apart.looseGlass = pieces;
    EXPECT_GT(difference(draw(together, QSize(320, 180), grey).pixel(155, 90), grey.rgba()), 12);
    EXPECT_LT(difference(draw(apart, QSize(320, 180), grey).pixel(155, 90), grey.rgba()), 6);
}

// Shapes strewn as the symbols page strews its bubbles: near neighbours, a far one on the ring, one faint
// blurred shape that is nowhere half covered, a pile, and a pair well out of reach of the rest. Each shape's
// distances are measured only where they can matter; every pixel must still be what measuring every shape
// over the whole canvas gives.
TEST(FrameRenderer, JoinedGlassIsWhatEveryDistanceOverTheWholeCanvasGives)
{
    const QSize size(900, 420);
    QList<QImage> coverages;
    const QPointF centre(420, 200);
    for (int i = 0; i < 11; ++i) {
        const double angle = i * 2 * 3.141592653589793 / 11 + 0.3;
        const double radius = 14 + 9 * (i % 4);
        const QPointF at(centre.x() + 300 * std::cos(angle) + 0.37 * i, centre.y() + 150 * std::sin(angle));
        coverages.append(GlassPainter::coverage(PathShapes::circle(at, 2 * radius), size, 1));
    }
    coverages.append(GlassPainter::coverage(PathShapes::circle(centre, 60), size, 1));
    coverages.append(GlassPainter::coverage(PathShapes::circle(centre + QPointF(6, 3), 52), size, 1));
    coverages.append(GlassPainter::coverage(PathShapes::circle(QPointF(60, 380), 36), size, 1, 0.4));
    coverages.append(GlassPainter::coverage(PathShapes::roundedRect(QRectF(845, 10, 40, 22), 6), size, 1));
    coverages.append(GlassPainter::coverage(PathShapes::roundedRect(QRectF(852, 50, 30, 30), 4), size, 1));

    const QImage joined = GlassPainter::merged(coverages, 1);
    const QImage expected = joinedByHand(coverages, 44);
    int mismatches = 0;
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            if (qAlpha(joined.pixel(x, y)) != qAlpha(expected.pixel(x, y)) && ++mismatches <= 5)
                ADD_FAILURE() << x << "," << y << ": " << qAlpha(joined.pixel(x, y)) << " against "
                              << qAlpha(expected.pixel(x, y));
    EXPECT_EQ(mismatches, 0);
    // The blend is at work in the fixture: pixels no shape covers are lifted (bridges and swollen rims).
    int lifted = 0;
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x) {
            int own = 0;
            for (const QImage &coverage : coverages)
                own = std::max(own, qAlpha(coverage.pixel(x, y)));
            lifted += qAlpha(joined.pixel(x, y)) > own + 8;
        }
    EXPECT_GT(lifted, 500);
}

// Canvases narrower than a register, and of widths that leave a few pixels past the last full one, with
// shapes on their edges and corners: the distances along short and ragged rows are still every distance.
TEST(FrameRenderer, JoinedGlassOnNarrowCanvasesIsWhatEveryDistanceGives)
{
    const auto box = [](double x, double y, double w, double h) {
        QPainterPath path;
        path.addRect(QRectF(x, y, w, h));
        return path;
    };
    for (const QSize size : {QSize(1, 12), QSize(5, 30), QSize(8, 8), QSize(9, 40), QSize(17, 23),
                             QSize(31, 6), QSize(70, 21)}) {
        const double w = size.width();
        const double h = size.height();
        const QList<QPainterPath> shapes = {
            box(0, 0, 2, 2),
            box(w - 2, h * 0.6, 2, 3),
            PathShapes::circle(QPointF(w * 0.4, h * 0.3), 3),
            box(std::floor(w * 0.7), h - 1, 1, 1),
        };
        QList<QImage> coverages;
        for (const QPainterPath &shape : shapes)
            coverages.append(GlassPainter::coverage(shape, size, 1));
        const QImage joined = GlassPainter::merged(coverages, 1, 6);
        const QImage expected = joinedByHand(coverages, 6);
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x)
                ASSERT_EQ(qAlpha(joined.pixel(x, y)), qAlpha(expected.pixel(x, y)))
                    << size.width() << "x" << size.height() << " at " << x << "," << y;
    }
}

TEST(FrameRenderer, SheenNeverShowsOutsideItsCorners)
{
    IntroFrame frame;
    const QRectF rect(40, 30, 160, 120);
    for (const double progress : {0.0, 0.25, 0.5, 0.75, 1.0}) {
        frame.sheens = {SheenSprite{"sheen", rect, 36, progress}};
        const QImage image = draw(frame, QSize(240, 180), Qt::black);
        const QPainterPath inside = PathShapes::continuousRect(rect.adjusted(-1, -1, 1, 1), 37);
        int lit = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const bool bright = qRed(image.pixel(x, y)) > 0;
                lit += bright;
                if (bright)
                    ASSERT_TRUE(inside.contains(QPointF(x + 0.5, y + 0.5)))
                        << x << "," << y << " at " << progress;
            }
        }
        if (progress == 0.5)
            EXPECT_GT(lit, 2000);
    }
}

TEST(FrameRenderer, CardShowsItsPageContentOnlyForAPageWithContent)
{
    const WelcomeContent content = contentWithCard();
    IntroContext context{IntroCanvas{QSizeF(1000, 800), 0.76, std::nullopt},
                         GlassIntroMarkOutline::standard()};
    context.page = 1;
    context.textTop = 600;
    IntroFrame frame = CardMotion(Entry::FromSeed{}, context).frame(5, {});
    const QRect bounds = alphaBounds(draw(frame, QSize(1000, 800), Qt::transparent, content), 8);
    // The pane and its card: (240, 128, 520, 320), give or take the glass's soft shadow.
    EXPECT_LE(bounds.left(), 240);
    EXPECT_GE(bounds.left(), 240 - 20);
    EXPECT_LE(bounds.top(), 128);
    EXPECT_GE(bounds.top(), 128 - 20);
    EXPECT_GE(bounds.right(), 759);
    EXPECT_LE(bounds.right(), 760 + 20);
    EXPECT_GE(bounds.bottom(), 447);
    EXPECT_LE(bounds.bottom(), 448 + 20);

    // The card content alone: drawn for page 1, nothing for the page count or a page without content.
    IntroFrame cardOnly;
    for (const int page : {1, 2, 0, -1}) {
        cardOnly.card = CardSprite{page, QRectF(100, 100, 200, 100), 1, 1};
        EXPECT_EQ(alphaBounds(draw(cardOnly, QSize(400, 300), Qt::transparent, content)).isNull(), page != 1)
            << page;
    }
}

TEST(MarkSpriteRenderer, SizesFollowTheCanvasAndColourZeroHides)
{
    const GlassIntroMark mark = GlassIntroMark::standard();
    struct Row {
        QSizeF canvas;
        double d;
    };
    for (const Row &r : {Row{QSizeF(2000, 1500), 200}, Row{QSizeF(300, 600), 135}}) {
        const IntroCanvas canvas{r.canvas, mark.bodyDiameterRatio, std::nullopt};
        EXPECT_DOUBLE_EQ(canvas.markDimension(), r.d);
        QImage image = canvasImage(QSize(int(r.canvas.width()), int(r.canvas.height())));
        QPainter painter(&image);
        // Detail 0: only the body disc, B = 0.76 D − 2 wide.
        MarkSpriteRenderer::paint(painter, MarkSprite{QPointF(150, 150), 1, 0}, mark, canvas);
        painter.end();
        EXPECT_NEAR(alphaBounds(image, 127).width(), 0.76 * r.d - 2, 1.5) << r.d;
    }
    const IntroCanvas canvas{QSizeF(400, 400), mark.bodyDiameterRatio, std::nullopt};
    QImage image = canvasImage(QSize(400, 400));
    QPainter painter(&image);
    MarkSprite hidden{QPointF(200, 200)};
    hidden.colour = 0;
    hidden.glow = 1;
    MarkSpriteRenderer::paint(painter, hidden, mark, canvas);
    painter.end();
    EXPECT_TRUE(alphaBounds(image).isNull());

    // Scale 0.5 halves the whole sprite, halo included.
    MarkSprite coloured{QPointF(200, 200), 1, 1, 1, 1.0, 1, 1};
    QImage full = canvasImage(QSize(400, 400));
    QImage half = canvasImage(QSize(400, 400));
    {
        QPainter p(&full);
        MarkSpriteRenderer::paint(p, coloured, mark, canvas);
        coloured.scale = 0.5;
        QPainter q(&half);
        MarkSpriteRenderer::paint(q, coloured, mark, canvas);
    }
    const double fullWidth = alphaBounds(full, 20).width();
    EXPECT_NEAR(alphaBounds(half, 20).width(), fullWidth / 2, fullWidth * 0.04);
}

// A shrunk sprite draws its fading detail, halo and colour in offscreen layers below one pixel per
// point; they must stay on the sprite and not slide off to the lower right.
TEST(MarkSpriteRenderer, ShrunkSpritesStayOnTheirCentre)
{
    const GlassIntroMark mark = GlassIntroMark::standard();
    const IntroCanvas canvas{QSizeF(400, 400), mark.bodyDiameterRatio, std::nullopt};
    const double body = 0.76 * canvas.markDimension() - 2;
    struct Row {
        const char *name;
        MarkSprite sprite;
    };
    for (const double scale : {0.7, 0.3}) {
        for (const Row &r : {Row{"fading detail", MarkSprite{QPointF(200, 200), scale, 0.5}},
                             Row{"coloured", MarkSprite{QPointF(200, 200), scale, 1, 1, 1.0, 0, 1}},
                             Row{"glowing", MarkSprite{QPointF(200, 200), scale, 1, 1, 1.0, 1, 1}}}) {
            QImage image = canvasImage(QSize(400, 400));
            {
                QPainter painter(&image);
                MarkSpriteRenderer::paint(painter, r.sprite, mark, canvas);
            }
            const QRect bounds = alphaBounds(image, 127);
            EXPECT_NEAR(bounds.center().x(), 200, 2) << r.name << " at " << scale;
            EXPECT_NEAR(bounds.center().y(), 200, 2) << r.name << " at " << scale;
            EXPECT_LE(bounds.width(), scale * body * 1.3 + 2) << r.name << " at " << scale;
        }
    }
}

TEST(FrameRenderer, TinyCanvasesDrawWithoutNegativeSizes)
{
    const IntroCanvas canvas{QSizeF(4, 4), 0.76, std::nullopt};
    IntroContext context{canvas, GlassIntroMarkOutline::standard()};
    context.textTop = 2.8;
    EXPECT_LT(canvas.seed().diameter, 0); // kept as computed
    const LaunchMotion launch(context);
    QList<IntroFrame> frames;
    for (const double t : {0.0, 0.3, 0.6, 1.2}) {
        frames << CardMotion(Entry::FromSeed{}, context).frame(t, {});
        frames << MarkMotion(Entry::FromSeed{}, context).frame(t, {});
        frames << launch.exitFrame(launch.frame(0, {}), 0, t / 1.2);
        frames << frames.last().collapsed(canvas.seed(), t, canvas).withDecayingSeed(canvas.seed(), t);
    }
    for (const IntroFrame &frame : frames) {
        for (const GlassPiece &piece : frame.glass) {
            const QRectF box = piece.path.boundingRect();
            EXPECT_TRUE(std::isfinite(box.x()) && std::isfinite(box.y()));
            EXPECT_GE(box.width(), 0);
            EXPECT_GE(box.height(), 0);
        }
        if (frame.card) {
            EXPECT_GE(frame.card->rect.width(), 0);
            EXPECT_GE(frame.card->rect.height(), 0);
        }
        draw(frame, QSize(4, 4));
    }
}

namespace {

// A picture for glass to refract: stripes whose colours follow the seed.
QImage stripes(const QSize &size, int seed)
{
    QImage image = canvasImage(size, QColor(20 + seed * 40, 60, 200 - seed * 30));
    QPainter p(&image);
    for (int x = seed % 7; x < size.width(); x += 9)
        p.fillRect(QRect(x, 0, 3, size.height()), QColor(240, 200 - seed * 50, 40 + seed * 60));
    return image;
}

// Glass of the patch over a copy of the picture, as a frame paints it.
QImage glassOver(const QImage &picture, const GlassPainter::Patch &shape, double tint = 0)
{
    QImage image = picture;
    QPainter p(&image);
    GlassPainter::paint(p, image, shape, 1, GlassPainter::Look{tint, 0, 1});
    return image;
}

} // namespace

// Glass kept from the last piece must never stand in for a piece whose picture or tint differs; and where
// nothing differs it is the same pixels. A piece of another shape in between leaves nothing to keep, so
// what follows it is built afresh.
TEST(GlassPainter, APieceRepeatsOnlyWhatIsUnchanged)
{
    const QSize size(200, 140);
    const GlassPainter::Patch shape =
        GlassPainter::coveragePatch(PathShapes::continuousRect(QRectF(40, 30, 110, 70), 24), size, 1);
    const GlassPainter::Patch other =
        GlassPainter::coveragePatch(PathShapes::circle(QPointF(60, 60), 50), size, 1);
    const QImage first = stripes(size, 0);
    const QImage second = stripes(size, 1);
    const auto fresh = [&](const QImage &picture, double tint) {
        glassOver(first, other);
        return glassOver(picture, shape, tint);
    };
    const QImage overSecond = fresh(second, 0);
    const QImage overFirst = fresh(first, 0);
    const QImage tinted = fresh(second, 0.4);
    ASSERT_NE(overSecond, overFirst);
    ASSERT_NE(overSecond, tinted);

    glassOver(first, shape);
    EXPECT_EQ(glassOver(second, shape), overSecond) << "the picture changed under the same shape";
    EXPECT_EQ(glassOver(second, shape), overSecond) << "nothing changed";
    EXPECT_EQ(glassOver(second, shape, 0.4), tinted) << "the tint changed";
    EXPECT_EQ(glassOver(first, shape), overFirst) << "back to the first picture";
}
