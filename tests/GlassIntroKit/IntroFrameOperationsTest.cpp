/*
 * Checks the three ways a whole intro frame is transformed: collapsing into the glass seed,
 * growing out of a seed that fades away, and dissolving in place. One busy frame holding every
 * kind of sprite is passed through each operation, and the result is compared at the start, half
 * way and at the end. The operations return new frames, so the same source can be reused for
 * several progress values. Not-a-number times and negative seed diameters must also give drawable
 * results.
 */
#include "GlassIntroKit/Welcome/Rendering/IntroFrame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace GlassIntroKit;

namespace {

// Round numbers chosen for easy checking, not the seed this canvas would compute: at full size the
// seed's bounds are (450, 250, 100, 100).
const GlassSeed seed{QPointF(500, 300), 100};
const IntroCanvas canvas{QSizeF(1000, 800), 0.76, std::nullopt};

GlassPiece square(const QString &id, const QRectF &rect, double opacity = 1)
{
    QPainterPath path;
    path.addRect(rect);
    return GlassPiece{id, path, 2, opacity, 0.3};
}

// A frame with one of everything, away from the seed.
IntroFrame busyFrame()
{
    IntroFrame frame;
    // The second piece has an empty path on purpose. Collapsing drops it, while dissolving and the
    // decaying seed keep it, which explains the differing glass counts in the tests.
    frame.glass = {square("main", QRectF(100, 100, 200, 100)), GlassPiece{"empty", QPainterPath(), 0, 1, 0}};
    frame.looseGlass = {square("loose", QRectF(700, 500, 50, 50), 0.8)};
    frame.glassOpacity = 0.5;
    frame.symbols = {SymbolSprite{"s", "star.fill", QPointF(100, 700), 40}};
    frame.lines = {LineSprite{"l", QPointF(500, 700), 300, 8}};
    frame.particles = {ParticleSprite{QPointF(10, 10), 4, 1}};
    frame.sheens = {SheenSprite{"sheen", QRectF(0, 0, 100, 100), 20, 0.5}};
    frame.scene = SceneSprite{std::nullopt, QPointF(500, 400)};
    frame.mark = MarkSprite{QPointF(200, 200)};
    frame.card = CardSprite{0, QRectF(240, 128, 520, 320), 1, 1};
    return frame;
}

} // namespace

TEST(IntroFrameCollapse, ContractsEverythingIntoTheSeed)
{
    const IntroFrame start = busyFrame().collapsed(seed, 0, canvas);
    // At 0: pieces unchanged but the degenerate one, sheens gone, a seed of diameter 0 at the end.
    ASSERT_EQ(start.glass.size(), 2);
    EXPECT_EQ(start.glass[0].path.boundingRect(), QRectF(100, 100, 200, 100));
    EXPECT_EQ(start.glass[0].blur, 2);
    EXPECT_EQ(start.glass[1].id, QStringLiteral("seed"));
    EXPECT_EQ(start.glass[1].path.boundingRect().width(), 0);
    EXPECT_TRUE(start.sheens.isEmpty());
    EXPECT_EQ(start.glassOpacity, 0.5);
    // The lens starts wide enough to reach the farthest corner from the scene's centre, so the
    // collapse begins without cutting anything off the scene.
    EXPECT_EQ(start.scene->lensDiameter, canvas.coveringDiameter(QPointF(500, 400)));

    // Half way (smootherstep(0.5) = 0.5): the main piece is half its size and half way to the seed.
    const IntroFrame half = busyFrame().collapsed(seed, 0.5, canvas);
    // The main piece is 200 wide and centred on (200, 150). Half way to the seed at (500, 300) its
    // centre is (350, 225) and its width 100.
    const QRectF box = half.glass[0].path.boundingRect();
    EXPECT_NEAR(box.width(), 100, 1e-9);
    EXPECT_NEAR(box.center().x(), 350, 1e-9);
    EXPECT_NEAR(box.center().y(), 225, 1e-9);
    // The glass opacity moves towards 1, not 0, as everything merges into the seed: from 0.5, half
    // way is 0.75.
    EXPECT_NEAR(half.glassOpacity, 0.75, 1e-12);
    EXPECT_NEAR(half.symbols[0].scale, 0.5, 1e-12);
    EXPECT_EQ(half.symbols[0].opacity, 0.0); // gone by half way
    EXPECT_NEAR(half.lines[0].width, 150, 1e-9);
    EXPECT_NEAR(half.card->rect.width(), 260, 1e-9);
    EXPECT_NEAR(half.card->rect.center().x(), 500, 1e-9);
    EXPECT_NEAR(half.mark->center.x(), 350, 1e-9);

    // The glass goes where the remaining size reaches 2 %.
    struct Case {
        double progress;
        int glass;
        int loose;
    };
    // Progress is eased before it is compared: smootherstep(0.86473) is about 0.98, leaving 2 % of
    // the size. Just past that, the main and loose pieces are dropped and the seed, still last, is
    // alone.
    for (const Case &c : {Case{0.86473, 2, 1}, Case{0.86474, 1, 0}, Case{0.99, 1, 0}}) {
        const IntroFrame frame = busyFrame().collapsed(seed, c.progress, canvas);
        EXPECT_EQ(frame.glass.size(), c.glass) << c.progress;
        EXPECT_EQ(frame.looseGlass.size(), c.loose) << c.progress;
        EXPECT_EQ(frame.glass.last().id, QStringLiteral("seed"));
    }
    // Progress beyond 1 is held at the end, and not-a-number counts as finished, so a bad time
    // leaves the full seed instead of broken geometry.
    for (const double done : {1.0, 3.0, std::numeric_limits<double>::quiet_NaN()}) {
        const IntroFrame frame = busyFrame().collapsed(seed, done, canvas);
        ASSERT_EQ(frame.glass.size(), 1);
        EXPECT_EQ(frame.glass[0].path.boundingRect(), QRectF(450, 250, 100, 100));
        EXPECT_TRUE(frame.symbols.isEmpty());
        EXPECT_FALSE(frame.mark.has_value());
    }
}

TEST(IntroFrameSeed, DecaysOverAboutHalfASecond)
{
    const IntroFrame frame = busyFrame();
    const IntroFrame start = frame.withDecayingSeed(seed, 0);
    ASSERT_EQ(start.glass.size(), 3);
    // Here the seed goes in front of the existing pieces, whereas a collapse appends it.
    EXPECT_EQ(start.glass.first().id, QStringLiteral("seed"));
    EXPECT_EQ(start.glass.first().path.boundingRect(), QRectF(450, 250, 100, 100));
    EXPECT_EQ(frame.withDecayingSeed(seed, 0.5238).glass.size(), 3);
    EXPECT_EQ(frame.withDecayingSeed(seed, 0.5239).glass.size(), 2);
    // A time that is not a number gives no seed at all, the state after the decay has ended.
    EXPECT_EQ(frame.withDecayingSeed(seed, std::numeric_limits<double>::quiet_NaN()).glass.size(), 2);
}

TEST(IntroFrameDissolve, ShrinksInPlaceAndFades)
{
    const IntroFrame start = busyFrame().dissolved(0);
    EXPECT_EQ(start.glass.size(), 2);
    EXPECT_TRUE(start.sheens.isEmpty());
    EXPECT_EQ(start.glass[0].path.boundingRect(), QRectF(100, 100, 200, 100));
    const IntroFrame half = busyFrame().dissolved(0.5);
    const QRectF box = half.glass[0].path.boundingRect();
    EXPECT_NEAR(box.width(), 100, 1e-9);
    // The piece shrinks about its own centre, unlike in the collapse, where it would have
    // travelled towards the seed.
    EXPECT_EQ(box.center(), QPointF(200, 150));
    EXPECT_EQ(half.glass[1].path.isEmpty(), true);
    EXPECT_NEAR(half.symbols[0].opacity, 0.5, 1e-12);
    EXPECT_NEAR(half.card->contentScale, 0.5, 1e-12);
    // The glass opacity stays at the frame's 0.5 while dissolving. At the end the result is the
    // empty frame, whose opacity is 1.
    EXPECT_EQ(half.glassOpacity, 0.5);
    EXPECT_TRUE(busyFrame().dissolved(1).isEmpty());
    EXPECT_EQ(busyFrame().dissolved(1).glassOpacity, 1.0);
}

TEST(IntroFrameSeed, TinyCanvasesGiveNoNegativeSizes)
{
    const IntroCanvas tiny{QSizeF(4, 4), 0.76, std::nullopt};
    const GlassSeed tinySeed = tiny.seed();
    // On a 4 x 4 canvas the diameter is 0.76 * 1.8 - 2 = -0.632. The assertion makes sure that the
    // negative case is really the one under test.
    ASSERT_LT(tinySeed.diameter, 0);
    for (const IntroFrame &frame :
         {busyFrame().collapsed(tinySeed, 1, tiny), busyFrame().withDecayingSeed(tinySeed, 0)}) {
        // The first piece is the seed in both frames: the finished collapse holds nothing else,
        // and the decaying seed is put in front.
        const QRectF box = frame.glass.first().path.boundingRect();
        EXPECT_GE(box.width(), 0);
        EXPECT_GE(box.height(), 0);
        EXPECT_TRUE(std::isfinite(box.x()));
    }
}
