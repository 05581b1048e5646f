/*
 * Pins the arithmetic behind the welcome canvas and the limits applied to what is drawn on it:
 * where the glass seed sits, how large the mark is, and when a sprite counts as visible. Several
 * inputs are aggregates filled by position, so reordering their fields would silently change what
 * is tested. The tests share no state and need no particular order.
 */
#include "GlassIntroKit/Welcome/Model/IntroCanvas.h"
#include "GlassIntroKit/Welcome/Rendering/IntroFrame.h"

#include <gtest/gtest.h>

using namespace GlassIntroKit;

// The diameter is the canvas's second value times the mark dimension, less 2: 0.5 * 200 - 2 = 98.
// Unmeasured texts put the centre at 0.36 of the height, 288 of 800. Measured texts move it
// between 0.3 and 0.45 of the height, so 10 gives 240 and 5000 gives 360. The short canvas meets
// the same upper limit: its midpoint of 150 is cut to 0.45 * 300 = 135.
TEST(IntroCanvas, SeedSitsWhereTheRestingMarkBodyDoes)
{
    struct Case {
        const char *name;
        IntroCanvas canvas;
        GlassSeed seed;
    };
    const QList<Case> cases{
        {"measured texts", {QSizeF(1000, 800), 0.5, 600.0}, {QPointF(500, 312), 98}},
        {"texts not measured", {QSizeF(1000, 800), 0.5, std::nullopt}, {QPointF(500, 288), 98}},
        {"texts very high", {QSizeF(1000, 800), 0.5, 10.0}, {QPointF(500, 240), 98}},
        {"texts very low", {QSizeF(1000, 800), 0.5, 5000.0}, {QPointF(500, 360), 98}},
        // A short canvas takes the margin's floor of 24: (300 + 24 - 24) / 2.
        {"short canvas", {QSizeF(400, 300), 0.76, 300.0}, {QPointF(200, 135), 0.76 * 135 - 2}},
        // Tiny canvases give a negative diameter, kept as computed.
        {"four points", {QSizeF(4, 4), 0.76, std::nullopt}, {QPointF(2, 1.44), 0.76 * 1.8 - 2}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const GlassSeed seed = c.canvas.seed();
        EXPECT_NEAR(seed.center.x(), c.seed.center.x(), 1e-12);
        EXPECT_NEAR(seed.center.y(), c.seed.center.y(), 1e-12);
        EXPECT_NEAR(seed.diameter, c.seed.diameter, 1e-12);
    }
}

TEST(IntroCanvas, MarkDimensionAndCoveringDiameter)
{
    struct Case {
        QSizeF size;
        double dimension;
    };
    // The dimension is 0.45 of the shorter side, with that side taken as at least 1 and the result
    // as at most 200. So 0 x 0 still gives 0.45, 444 gives 199.8, and 445 would give 200.25 but is
    // held at 200.
    for (const Case &c :
         {Case{{1, 1}, 0.45}, Case{{0.5, 100}, 0.45}, Case{{0, 0}, 0.45}, Case{{100, 300}, 45},
          Case{{444, 1000}, 199.8}, Case{{445, 1000}, 200}, Case{{2000, 1500}, 200}}) {
        EXPECT_NEAR(IntroCanvas({c.size, 0.76, std::nullopt}).markDimension(), c.dimension, 1e-12)
            << c.size.width() << "x" << c.size.height();
        EXPECT_EQ(markDimension(c.size), IntroCanvas({c.size, 0.76, std::nullopt}).markDimension());
    }
    const IntroCanvas canvas{QSizeF(400, 300), 0.76, std::nullopt};
    // Twice the distance to the farthest corner, plus 80. From the centre that corner is 250 away,
    // giving 580; from a corner it is 500 away, giving 1080.
    EXPECT_DOUBLE_EQ(canvas.coveringDiameter(QPointF(200, 150)), 580);
    EXPECT_DOUBLE_EQ(canvas.coveringDiameter(QPointF(0, 0)), 1080);
    EXPECT_DOUBLE_EQ(canvas.coveringDiameter(QPointF(400, 300)), 1080);
}

TEST(IntroContext, MarkSymbolOutlineOnlyWhenTraced)
{
    QPainterPath star;
    star.addRect(QRectF(-0.5, -0.5, 1, 1));
    IntroContext context{IntroCanvas{QSizeF(800, 600), 0.76, std::nullopt},
                         GlassIntroMarkOutline(GlassIntroMarkOutline::Symbol{"star.fill"}, 0.76)};
    // An outline needs both a symbol name on the context and a traced path stored under that name.
    // The star.fill inside the mark outline passed above does not count as either.
    EXPECT_FALSE(context.markSymbolOutline().has_value());
    context.markSymbol = QStringLiteral("star.fill");
    EXPECT_FALSE(context.markSymbolOutline().has_value()) << "not traced yet";
    context.outlines.insert(QStringLiteral("star.fill"), star);
    ASSERT_TRUE(context.markSymbolOutline().has_value());
    EXPECT_EQ(context.markSymbolOutline()->boundingRect(), star.boundingRect());
    context.markSymbol.reset();
    EXPECT_FALSE(context.markSymbolOutline().has_value()) << "a custom mark has no symbol";
}

TEST(SceneLook, CustomContentTurnsOffRevealAndDrag)
{
    GlassIntroScene scene;
    scene.shape = GlassIntroScene::Shape::capsule;
    scene.color = Qt::white;
    const SceneLook rendered = SceneLook::from(scene);
    EXPECT_EQ(rendered.shape, 3);
    EXPECT_EQ(rendered.albedo, (std::array<float, 3>{1, 1, 1}));
    EXPECT_TRUE(rendered.revealsRendering);
    EXPECT_TRUE(rendered.isDraggable);
    EXPECT_FALSE(rendered.customPage.has_value());
    const SceneLook custom = SceneLook::from(scene, 2);
    EXPECT_EQ(custom.customPage, 2);
    EXPECT_FALSE(custom.revealsRendering);
    EXPECT_FALSE(custom.isDraggable);
    const SceneLook standard = SceneLook::standard();
    EXPECT_EQ(standard.shape, 0);
    EXPECT_EQ(standard.albedo, (std::array<float, 3>{0.8f, 0.78f, 0.74f}));
    EXPECT_EQ(standard.motion, GlassIntroScene::Motion::turntable());
}

TEST(IntroFrame, EmptyFrameAndDrawnSizes)
{
    const IntroFrame empty = IntroFrame::empty();
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_EQ(empty.glassOpacity, 1.0);

    const SymbolSprite symbol{"s", "star.fill", QPointF(), -3, QFont::Bold, 0, 0, 1};
    // Out-of-range values are raised when drawn: a size of -3 becomes 1 and a scale of 0 becomes
    // 0.001, so neither reaches zero.
    EXPECT_EQ(symbol.drawnSize(), 1.0);
    EXPECT_EQ(symbol.drawnScale(), 0.001);
    // The extra parentheses keep the preprocessor from splitting the macro's arguments at the
    // commas inside the braces.
    EXPECT_EQ((LineSprite{"l", QPointF(), -5, 4, 1}).drawnWidth(), 0.0);
    const SheenSprite sheen{"sheen", QRectF(0, 0, 100, 50), 12, 0};
    // The band starts one full rect width to the left, at -100, and is level with the rect half
    // way through.
    EXPECT_EQ(sheen.bandOffset(), -100.0);
    EXPECT_EQ((SheenSprite{"sheen", QRectF(0, 0, 100, 50), 12, 0.5}).bandOffset(), 0.0);

    MarkSprite mark{QPointF(10, 10)};
    EXPECT_TRUE(mark.isVisible());
    mark.colour = 0.0;
    // Full glow does not keep a mark visible once its colour is gone.
    mark.glow = 1;
    EXPECT_FALSE(mark.isVisible());
    SceneSprite scene;
    EXPECT_TRUE(scene.coversCanvas());
    scene.lensDiameter = 0.0;
    EXPECT_FALSE(scene.isVisible());
}
