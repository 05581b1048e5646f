/*
 * A SceneSprite and a canvas size become WelcomeSceneArguments, and these feed both welcomeScene,
 * which colours one point, and renderWelcomeScene, which fills a whole picture. The tests use the
 * point function as the reference: pictures must match it to the byte, and what SceneLayer paints
 * must match it within a small tolerance. Points are in canvas units, so a picture of another size
 * has to be mapped back to the canvas before the two can be compared. The SceneLayer tests read
 * alpha to see where the scene was drawn at all.
 */
#include "GlassIntroKit/Welcome/Rendering/WelcomeScene.h"
#include "GlassIntroKit/Welcome/Rendering/SceneLayer.h"

#include <QPainter>

#include <gtest/gtest.h>

using namespace GlassIntroKit;

namespace {

// The centre is a fraction of the canvas, so 0.5, 0.5 is the middle at any size. Yaw and pitch are
// non-zero to show the shape at an angle; lift, lens and opacity keep their defaults, and tests
// that need others set them afterwards.
SceneSprite sprite(int shape, float level, float sweep)
{
    SceneSprite s;
    s.cubeCenter = QPointF(0.5, 0.5);
    s.level = level;
    s.sweep = sweep;
    s.yaw = 0.6f;
    s.pitch = 0.35f;
    s.look.shape = shape;
    return s;
}

// The sum runs from 0 to 3 for channels between 0 and 1, so a margin of 0.5 is a sixth of the full
// range.
float brightness(const std::array<float, 3> &c)
{
    return c[0] + c[1] + c[2];
}

} // namespace

TEST(WelcomeScene, ArgumentsComeFromTheSpriteInTheirFixedOrder)
{
    // The values differ from field to field, so two swapped arguments fail by name. Only the
    // minimum side repeats one, as it is derived: the smaller of 1200 and 800 is 800, the height.
    SceneSprite s;
    s.cubeCenter = QPointF(0.25, 0.75);
    s.level = 2.5f;
    s.sweep = 0.4f;
    s.yaw = 1.5f;
    s.pitch = -0.2f;
    s.lift = 0.7f;
    s.look.shape = 3;
    s.look.albedo = {0.1f, 0.2f, 0.3f};
    const WelcomeSceneArguments a = WelcomeSceneArguments::of(s, QSizeF(1200, 800));
    struct Row {
        const char *name;
        float actual;
        float expected;
    };
    for (const Row &r :
         {Row{"width", a.canvas[0], 1200}, Row{"height", a.canvas[1], 800},
          Row{"cube x", a.cubeCenter[0], 0.25f}, Row{"cube y", a.cubeCenter[1], 0.75f},
          Row{"min side", a.minSide, 800}, Row{"shape", a.shape, 3}, Row{"red", a.albedo[0], 0.1f},
          Row{"green", a.albedo[1], 0.2f}, Row{"blue", a.albedo[2], 0.3f}, Row{"yaw", a.yaw, 1.5f},
          Row{"pitch", a.pitch, -0.2f}, Row{"lift", a.lift, 0.7f}, Row{"level", a.level, 2.5f},
          Row{"sweep", a.sweep, 0.4f}})
        EXPECT_EQ(r.actual, r.expected) << r.name;
}

TEST(WelcomeScene, LitShapeOnItsBackgroundRevealedBySweeps)
{
    const QSizeF canvas(600, 400);
    const WelcomeSceneArguments lit = WelcomeSceneArguments::of(sprite(0, 3, 1), canvas);
    // The shape's centre is 0.5 of 600 by 400, which is the point 300, 200.
    const auto centre = welcomeScene(QPointF(300, 200), lit);
    const auto corner = welcomeScene(QPointF(2, 398), lit);
    EXPECT_GT(brightness(centre), brightness(corner) + 0.5f);
    // A far corner is the background at every level.
    EXPECT_EQ(corner, welcomeScene(QPointF(2, 398), WelcomeSceneArguments::of(sprite(0, 1, 1), canvas)));

    // Left of the sweep the stage is the level, right of it the one before: the two sides differ.
    const WelcomeSceneArguments sweeping = WelcomeSceneArguments::of(sprite(0, 2, 0.5f), canvas);
    const WelcomeSceneArguments whole = WelcomeSceneArguments::of(sprite(0, 2, 1), canvas);
    const WelcomeSceneArguments before = WelcomeSceneArguments::of(sprite(0, 1, 1), canvas);
    // A sweep of 0.5 on a canvas 600 wide puts the edge at x = 300. The probes at 290 and 310 lie
    // 10 to either side and must equal the finished level 2 and level 1 exactly, so no blending
    // may reach that far.
    EXPECT_EQ(welcomeScene(QPointF(290, 200), sweeping), welcomeScene(QPointF(290, 200), whole));
    EXPECT_EQ(welcomeScene(QPointF(310, 200), sweeping), welcomeScene(QPointF(310, 200), before));
    EXPECT_NE(welcomeScene(QPointF(310, 200), sweeping), welcomeScene(QPointF(310, 200), whole));

    // The five shapes make five different pictures.
    QList<QImage> pictures;
    // 60 by 40 keeps the canvas's 3:2 aspect, each pixel standing for 10 by 10 points.
    for (int shape = 0; shape < 5; ++shape)
        pictures << renderWelcomeScene(WelcomeSceneArguments::of(sprite(shape, 3, 1), canvas), QSize(60, 40));
    for (int i = 0; i < 5; ++i)
        for (int j = i + 1; j < 5; ++j)
            EXPECT_NE(pictures[i], pictures[j]) << i << " and " << j;
    // Rows shared among threads: the same picture every time.
    EXPECT_EQ(pictures[2],
              renderWelcomeScene(WelcomeSceneArguments::of(sprite(2, 3, 1), canvas), QSize(60, 40)));
}

TEST(WelcomeScene, PicturesGivePixelForPixelWhatTheSceneGivesEachPoint)
{
    // The picture skips the march for rays that pass the shape by; the pixels stay what the scene gives,
    // whatever the shape, the pose and the lift, on a canvas of a different aspect than the picture.
    struct Case {
        int shape;
        float yaw, pitch, lift, level;
    };
    for (const Case c :
         {Case{0, 0.6f, 0.35f, 0, 3}, Case{0, 2.2f, -0.4f, 1, 3}, Case{1, 0, 0, 0.5f, 2},
          Case{2, 1.1f, 0.3f, 0.8f, 3}, Case{3, 0.4f, 0.2f, 0.3f, 1}, Case{4, 3, -0.3f, 0.6f, 3}}) {
        SceneSprite s = sprite(c.shape, c.level, 1);
        s.yaw = c.yaw;
        s.pitch = c.pitch;
        s.lift = c.lift;
        // An off-centre shape shows up a skipping test that assumes the middle of the canvas.
        s.cubeCenter = QPointF(0.45, 0.55);
        const WelcomeSceneArguments a = WelcomeSceneArguments::of(s, QSizeF(300, 200));
        // The canvas has an aspect of 1.5 and the picture about 1.41, so x and y scale by
        // different factors: 300 / 90 is about 3.33 and 200 / 64 is 3.125.
        const QImage picture = renderWelcomeScene(a, QSize(90, 64));
        int shapePixels = 0;
        for (int y = 0; y < picture.height(); ++y) {
            for (int x = 0; x < picture.width(); ++x) {
                // Pixels are sampled at their centres, hence the added half: pixel 0, 0 stands for
                // about 1.67, 1.56 on the canvas. Sampling at corners would shift the picture and
                // break the exact match.
                const auto colour =
                    welcomeScene(QPointF((x + 0.5f) * (300.0f / 90), (y + 0.5f) * (200.0f / 64)), a);
                const QRgb expected =
                    qRgb(int(std::lround(colour[0] * 255)), int(std::lround(colour[1] * 255)),
                         int(std::lround(colour[2] * 255)));
                ASSERT_EQ(picture.pixel(x, y), expected) << "shape " << c.shape << " at " << x << "," << y;
                // Counts pixels whose colour differs from the left edge of their own row. Of the
                // 5760 pixels more than 200 must, otherwise the comparison above could pass on a
                // view that shows hardly any shape.
                shapePixels += colour != welcomeScene(QPointF(0, (y + 0.5f) * (200.0f / 64)), a);
            }
        }
        EXPECT_GT(shapePixels, 200) << "shape " << c.shape;
    }
}

TEST(SceneLayer, SofteningLeavesTheTopUntouched)
{
    const QImage picture =
        renderWelcomeScene(WelcomeSceneArguments::of(sprite(1, 3, 1), QSizeF(300, 300)), QSize(100, 100))
            .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage soft = SceneLayer::softened(picture);
    // The first 62 of 100 rows must stay identical, so softening may begin no higher than row 62.
    for (int y = 0; y < 62; ++y)
        for (int x = 0; x < 100; ++x)
            ASSERT_EQ(soft.pixel(x, y), picture.pixel(x, y)) << x << "," << y;
    // Near the bottom more than half of the 100 columns must change, which rules out a softening
    // that does nothing.
    int changed = 0;
    for (int x = 0; x < 100; ++x)
        changed += soft.pixel(x, 97) != picture.pixel(x, 97);
    EXPECT_GT(changed, 50);
}

TEST(SceneLayer, LensCutsTheScene)
{
    SceneSprite s = sprite(0, 3, 1);
    const WelcomeContent content(GlassIntro("Tarsel"));
    // A diameter that is set but zero or negative cuts everything away, unlike an unset one, which
    // leaves the scene uncut. With 80 the radius is 40: the lens centre is opaque, while 10, 10
    // lies about 127 away and stays clear.
    for (const double lens : {0.0, -5.0, 80.0}) {
        s.lensDiameter = lens;
        s.lensCenter = QPointF(100, 100);
        QImage image(200, 200, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        SceneLayer::paint(painter, s, QSizeF(200, 200), content);
        painter.end();
        EXPECT_EQ(qAlpha(image.pixel(100, 100)), lens > 0 ? 255 : 0) << lens;
        EXPECT_EQ(qAlpha(image.pixel(10, 10)), 0) << lens;
    }
    // Scaled up to the canvas, an edge shows its own side of the scene, not the opposite one.
    s.lensDiameter.reset();
    // With the shape about 9 pixels from the left edge, the left and right sides look different,
    // so a scaling that wraps around at the border shows up.
    s.cubeCenter = QPointF(0.03, 0.5);
    QImage whole(300, 200, QImage::Format_ARGB32_Premultiplied);
    whole.fill(Qt::transparent);
    {
        // The inner block ends the painter before the image's pixels are read.
        QPainter p(&whole);
        SceneLayer::paint(p, s, QSizeF(300, 200), content);
    }
    const WelcomeSceneArguments a = WelcomeSceneArguments::of(s, QSizeF(300, 200));
    struct Edge {
        QPoint pixel;
        QPointF point;
    };
    // Each point is the centre of its pixel, so pixel 299 pairs with 299.5. The corners and sides
    // are where scaling would have to reach beyond the picture.
    for (const Edge e :
         {Edge{QPoint(0, 0), QPointF(0.5, 0.5)}, Edge{QPoint(299, 100), QPointF(299.5, 100.5)},
          Edge{QPoint(299, 0), QPointF(299.5, 0.5)}, Edge{QPoint(1, 100), QPointF(1.5, 100.5)}}) {
        const auto c = welcomeScene(e.point, a);
        const QRgb shown = whole.pixel(e.pixel);
        // The layer scales a picture up instead of evaluating each canvas pixel, so 4 steps out of
        // 255 are allowed here, where the direct rendering has to be exact.
        EXPECT_NEAR(qRed(shown), c[0] * 255, 4) << e.pixel.x() << "," << e.pixel.y();
        EXPECT_NEAR(qBlue(shown), c[2] * 255, 4) << e.pixel.x() << "," << e.pixel.y();
    }
    s.opacity = 0;
    QImage hidden(50, 50, QImage::Format_ARGB32_Premultiplied);
    hidden.fill(Qt::transparent);
    QPainter painter(&hidden);
    SceneLayer::paint(painter, s, QSizeF(50, 50), content);
    painter.end();
    EXPECT_EQ(qAlpha(hidden.pixel(25, 25)), 0);
}
