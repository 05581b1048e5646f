#include "GlassIntroKit/Welcome/Motions/Scene/SceneMotion.h"
#include "GlassIntroKit/Motion/Shaping.h"
#include "GlassIntroKit/Welcome/Rendering/IntroFrameDigest.h"
#include "PageContext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace GlassIntroKit;

namespace {

// The worked canvas: 1000 × 800 with the texts from 600 and a mark body of half the mark dimension puts the
// seed at (500, 312) with a diameter of 98.
IntroContext workedContext(SceneLook look = SceneLook::standard())
{
    IntroContext context = pageContext(QSizeF(1000, 800));
    context.canvas = IntroCanvas{QSizeF(1000, 800), 0.5, 600.0};
    context.scene = look;
    return context;
}

SceneLook lookWith(GlassIntroScene::Motion motion, bool reveals = true, bool draggable = true)
{
    SceneLook look;
    look.motion = motion;
    look.revealsRendering = reveals;
    look.isDraggable = draggable;
    return look;
}

const IntroEntry afterSymbols = IntroHandoff(Handoff::Symbols{
    {QStringLiteral("star.fill"), QStringLiteral("no.such.symbol"), QStringLiteral("leaf.fill")},
    QStringLiteral("sparkles")});

const GlassPiece *piece(const IntroFrame &frame, const QString &id)
{
    for (const GlassPiece &p : frame.glass)
        if (p.id == id)
            return &p;
    return nullptr;
}

int bubbleCount(const IntroFrame &frame)
{
    int n = 0;
    for (const GlassPiece &p : frame.glass)
        n += p.id.startsWith(QStringLiteral("bubble.")) ? 1 : 0;
    return n;
}

// A unit square outline, as traced outlines are: centred on the origin, larger side 1.
QPainterPath unitSquare()
{
    QPainterPath path;
    path.addRect(QRectF(-0.5, -0.5, 1, 1));
    return path;
}

} // namespace

TEST(SceneMotion, TheOrbSpringsToTheLensAndWidensToTheCover)
{
    const SceneMotion motion(Entry::FromSeed{}, workedContext());
    const SceneReveal &reveal = motion.reveal();
    EXPECT_EQ(reveal.center, QPointF(500, 312));
    EXPECT_DOUBLE_EQ(reveal.lensSize, 336);
    EXPECT_NEAR(reveal.coverSize, 1477.346, 1e-3);
    EXPECT_NEAR(reveal.centerFraction.x(), 0.5, 1e-12);
    EXPECT_NEAR(reveal.centerFraction.y(), 0.39, 1e-12);

    const double d0 = 98;
    EXPECT_EQ(reveal.orbDiameter(1.2499, d0), 0);
    EXPECT_DOUBLE_EQ(reveal.orbDiameter(1.25, d0), 98);
    EXPECT_NEAR(reveal.orbDiameter(1.5, d0), 265.270, 1e-3);
    EXPECT_NEAR(reveal.orbDiameter(1.75, d0), 342.970, 1e-3); // the spring's overshoot
    EXPECT_NEAR(reveal.orbDiameter(2.41, d0), 335.649, 1e-3);
    EXPECT_NEAR(reveal.orbDiameter(3.31, d0), reveal.coverSize, 1e-9);
    EXPECT_EQ(reveal.orbDiameter(3.41, d0), 0);

    // The lens is 97 % of the orb until it widens, then grows to the orb's size, and covers from 3.41 on.
    EXPECT_NEAR(*reveal.scene(1.75, d0).lensDiameter, 0.97 * 342.970, 1e-3);
    EXPECT_NEAR(*reveal.scene(3.31, d0).lensDiameter, reveal.coverSize, 1e-9);
    for (double tau : {3.41, 5.0, 100.0})
        EXPECT_EQ(*reveal.scene(tau, d0).lensDiameter, reveal.coverSize) << tau;

    // The same instants through the page, whose clock starts as the orb begins to grow.
    const IntroFrame at = motion.frame(1.75 - 1.25, {});
    ASSERT_TRUE(at.scene);
    EXPECT_NEAR(*at.scene->lensDiameter, 0.97 * 342.970, 1e-3);
    EXPECT_NEAR(piece(at, QStringLiteral("main"))->path.boundingRect().width(), 342.970, 0.01);
    EXPECT_EQ(piece(at, QStringLiteral("main"))->path.boundingRect().center(), QPointF(500, 312));
    const IntroFrame opened = motion.frame(3.41 - 1.25, {});
    EXPECT_EQ(*opened.scene->lensDiameter, reveal.coverSize);
    EXPECT_FALSE(piece(opened, QStringLiteral("main")));
}

TEST(SceneMotion, TheLensRestsLargerOnNarrowCanvases)
{
    struct Row {
        double width;
        double lens;
    };
    for (const Row &r : {Row{639, 0.58 * 639}, Row{640, 0.42 * 640}, Row{639.5, 0.58 * 639.5}}) {
        const SceneMotion motion(Entry::FromSeed{}, pageContext(QSizeF(r.width, 900)));
        EXPECT_DOUBLE_EQ(motion.reveal().lensSize, r.lens) << r.width;
    }
    // The shorter side counts.
    EXPECT_DOUBLE_EQ(SceneMotion(Entry::FromSeed{}, pageContext(QSizeF(1200, 500))).reveal().lensSize, 210);
}

TEST(SceneMotion, TimesDependOnTheEntryAndTheRenderingReveal)
{
    struct Row {
        bool gathers;
        bool reveals;
        double settle, text;
    };
    for (const Row &r : {Row{false, true, 5.66, 2.46}, Row{false, false, 2.46, 1.71},
                         Row{true, true, 6.91, 3.71}, Row{true, false, 3.71, 2.96}}) {
        const SceneMotion motion(r.gathers ? afterSymbols : IntroEntry(Entry::FromSeed{}),
                                 workedContext(lookWith(GlassIntroScene::Motion::turntable(), r.reveals)));
        EXPECT_NEAR(motion.settleTime(), r.settle, 1e-12) << r.gathers << r.reveals;
        EXPECT_NEAR(motion.textTime(), r.text, 1e-12) << r.gathers << r.reveals;
        EXPECT_TRUE(motion.isLive());
        EXPECT_TRUE(motion.absorbsSeed());
        EXPECT_EQ(motion.gathering().has_value(), r.gathers);
    }
    // Only a symbols page's scatter is gathered; any other hand-off grows from the seed.
    EXPECT_TRUE(SceneMotion::continues(Handoff::Symbols{}));
    EXPECT_FALSE(SceneMotion::continues(Handoff::Mark{}));
    EXPECT_FALSE(SceneMotion::continues(Handoff::Scene{}));
    EXPECT_FALSE(SceneMotion(IntroHandoff(Handoff::Mark{}), workedContext()).gathering());
    EXPECT_EQ(SceneMotion(Entry::Empty{}, workedContext()).skip(), 1.25);
}

TEST(SceneMotion, TheRenderingIsSweptInStageByStage)
{
    const SceneMotion motion(Entry::FromSeed{}, workedContext());
    struct Row {
        double tau;
        float level;
        bool sweeping;
    };
    for (const Row &r : {Row{1.3, 1, false}, Row{3.7, 1, false}, Row{3.72, 2, true}, Row{4.8, 2, true},
                         Row{4.82, 2, false}, Row{5.3, 2, false}, Row{5.32, 3, true}, Row{6.4, 3, true},
                         Row{6.42, 3, false}, Row{60, 3, false}}) {
        const IntroFrame frame = motion.frame(r.tau - 1.25, {});
        ASSERT_TRUE(frame.scene) << r.tau;
        EXPECT_EQ(frame.scene->level, r.level) << r.tau;
        EXPECT_EQ(frame.scene->sweep < 1.5, r.sweeping) << r.tau;
        EXPECT_EQ(piece(frame, QStringLiteral("sweep")) != nullptr, r.sweeping) << r.tau;
    }
    // On the reveal's own clock the stages change at 3.71, 4.81, 5.31 and 6.41.
    const SceneReveal &reveal = motion.reveal();
    struct Edge {
        double tau;
        float before, after; // levels, with the sweep running only inside 3.71-4.81 and 5.31-6.41
        bool sweepingBefore, sweepingAfter;
    };
    for (const Edge &e : {Edge{3.71, 1, 2, false, true}, Edge{4.81, 2, 2, true, false},
                          Edge{5.31, 2, 3, false, true}, Edge{6.41, 3, 3, true, false}}) {
        const SceneRevealFrame before = reveal.scene(e.tau - 1e-6, 98),
                               after = reveal.scene(e.tau + 1e-6, 98);
        EXPECT_EQ(before.level, e.before) << e.tau;
        EXPECT_EQ(after.level, e.after) << e.tau;
        EXPECT_EQ(before.sweep < 1.5, e.sweepingBefore) << e.tau;
        EXPECT_EQ(after.sweep < 1.5, e.sweepingAfter) << e.tau;
    }
    // The line enters fully from the left and leaves fully to the right.
    EXPECT_NEAR(reveal.scene(3.71, 98).sweep, -0.02, 1e-6);
    EXPECT_NEAR(reveal.scene(4.81, 98).sweep, 1.02, 1e-6);
    // The bar: 10 points wide on the sweep line, 20 points beyond the top and bottom edges.
    const IntroFrame sweeping = motion.frame(5.86 - 1.25, {});
    const QRectF bar = piece(sweeping, QStringLiteral("sweep"))->path.boundingRect();
    EXPECT_NEAR(bar.center().x(), 1000 * sweeping.scene->sweep, 1e-3);
    EXPECT_NEAR(bar.width(), 10, 1e-9);
    EXPECT_NEAR(bar.top(), -20, 1e-9);
    EXPECT_NEAR(bar.bottom(), 820, 1e-9);

    // Without the reveal the shape is fully rendered from the start and no bar ever sweeps.
    const SceneMotion plain(Entry::FromSeed{},
                            workedContext(lookWith(GlassIntroScene::Motion::turntable(), false)));
    for (double tau = 1.25; tau < 8; tau += 0.05) {
        const IntroFrame frame = plain.frame(tau - 1.25, {});
        ASSERT_TRUE(frame.scene);
        EXPECT_EQ(frame.scene->level, 3.0f);
        EXPECT_EQ(frame.scene->sweep, 2.0f);
        EXPECT_FALSE(piece(frame, QStringLiteral("sweep")));
    }
}

TEST(SceneMotion, TheOrbGlassFadesWithTheStandardEaseOutWhileTheLensOpens)
{
    const SceneMotion motion(Entry::FromSeed{}, workedContext());
    const auto opacity = [&motion](double tau) { return motion.frame(tau - 1.25, {}).glassOpacity; };
    EXPECT_EQ(opacity(2.95), 1);
    EXPECT_EQ(opacity(2.96), 1);
    // The ease-out curve (0, 0) (0.58, 1) is at 0.68464 halfway through its time.
    EXPECT_NEAR(opacity(3.16), 1 - 0.684643, 1e-5);
    EXPECT_NEAR(opacity(3.36), 0, 1e-12);
    EXPECT_NEAR(opacity(3.45), 0, 1e-12);
    EXPECT_EQ(opacity(3.46), 1); // only the sweep bar is left to show
}

TEST(SceneMotion, FromTheSeedTheSceneFadesInAsTheOrbGrows)
{
    const SceneMotion motion(Entry::FromSeed{}, workedContext());
    const IntroFrame first = motion.frame(0, {});
    ASSERT_TRUE(first.scene);
    EXPECT_EQ(first.scene->opacity, 0);
    EXPECT_EQ(first.scene->lensCenter, QPointF(500, 312));
    EXPECT_EQ(first.scene->look, SceneLook::standard());
    // The orb begins as the seed itself.
    EXPECT_NEAR(piece(first, QStringLiteral("main"))->path.boundingRect().width(), 98, 1e-6);
    EXPECT_NEAR(*first.scene->lensDiameter, 0.97 * 98, 1e-9);
    EXPECT_GT(motion.frame(0.15, {}).scene->opacity, 0);
    EXPECT_LT(motion.frame(0.15, {}).scene->opacity, 1);
    EXPECT_EQ(motion.frame(0.3, {}).scene->opacity, 1);
    EXPECT_EQ(IntroFrameDigest::of(motion.frame(-1, {})), IntroFrameDigest::of(motion.frame(0, {})));
}

TEST(SceneMotion, PosesByMotionKindWithAndWithoutReducedMotion)
{
    using Motion = GlassIntroScene::Motion;
    struct Row {
        Motion motion;
        double pitch, lift; // at t = 2
        double restLift;
    };
    const double t = 2;
    for (const Row &r :
         {Row{Motion::turntable(), 0, 0, 0},
          Row{Motion::tumble(), 0.38 * std::sin(1.4), 0.55 + 0.08 * std::sin(2.6), 0.55},
          Row{Motion::floating(), 0, 0.32 + 0.14 * std::sin(3.0), 0.32}, Row{Motion::still(), 0, 0, 0}}) {
        const SceneMotion motion(Entry::FromSeed{}, workedContext(lookWith(r.motion)));
        const ScenePose live = motion.pose(t, {false, 0.5});
        EXPECT_EQ(live.yaw, float(0.6 + r.motion.speed * t + 0.5)) << int(r.motion.kind);
        EXPECT_EQ(live.pitch, float(r.pitch)) << int(r.motion.kind);
        EXPECT_EQ(live.lift, float(r.lift)) << int(r.motion.kind);

        // Reduced motion holds the starting pose, the dragged yaw included, in frames and the hand-off.
        for (double at : {0.0, 2.0, 50.0}) {
            const IntroFrame frame = motion.frame(at, {true, 0.5});
            EXPECT_EQ(frame.scene->yaw, float(0.6 + 0.5));
            EXPECT_EQ(frame.scene->pitch, 0.0f);
            EXPECT_EQ(frame.scene->lift, float(r.restLift));
            const auto handoff = std::get<Handoff::Scene>(motion.handoff(at, {true, 0.5}));
            EXPECT_EQ(handoff.yaw, float(0.6 + 0.5));
            EXPECT_EQ(handoff.lift, float(r.restLift));
        }
    }
    // After settling the shape keeps turning.
    const SceneMotion turning(Entry::FromSeed{}, workedContext());
    EXPECT_EQ(turning.frame(turning.settleTime() + 10, {}).scene->yaw, float(0.6 + 0.32 * (5.66 + 10)));
    // Times that are not finite count as 0 for the pose and the hand-off.
    EXPECT_EQ(turning.pose(std::numeric_limits<double>::quiet_NaN(), {}).yaw, 0.6f);
    EXPECT_EQ(std::get<Handoff::Scene>(turning.handoff(std::numeric_limits<double>::infinity(), {})).yaw,
              0.6f);
    EXPECT_EQ(std::get<Handoff::Scene>(turning.handoff(-3, {})).yaw, 0.6f);
}

TEST(SceneMotion, ANonDraggableSceneIgnoresTheDraggedYaw)
{
    const SceneLook fixed = lookWith(GlassIntroScene::Motion::tumble(), true, false);
    const SceneMotion motion(Entry::FromSeed{}, workedContext(fixed));
    EXPECT_FALSE(motion.isInteractive());
    EXPECT_EQ(motion.frame(3, {false, 1.5}).scene->yaw, motion.frame(3, {false, 0}).scene->yaw);
    const auto handoff = std::get<Handoff::Scene>(motion.handoff(3, {false, 1.5}));
    EXPECT_EQ(handoff.yaw, float(0.6 + 0.45 * 3));
    EXPECT_EQ(handoff.look, fixed);

    const SceneMotion draggable(Entry::FromSeed{}, workedContext());
    EXPECT_TRUE(draggable.isInteractive());
    EXPECT_EQ(draggable.frame(3, {false, 1.5}).scene->yaw, float(0.6 + 0.32 * 3 + 1.5));
}

TEST(SceneMotion, AfterSymbolsTheBubblesAreGatheredBackBeforeTheOrbGrows)
{
    IntroContext context = workedContext();
    context.outlines.insert(QStringLiteral("star.fill"), unitSquare());
    context.outlines.insert(QStringLiteral("leaf.fill"), unitSquare());
    const SceneMotion motion(afterSymbols, context);
    ASSERT_TRUE(motion.gathering());
    const SceneMotion::Gathering &gathering = *motion.gathering();
    EXPECT_EQ(motion.skip(), 0);
    EXPECT_EQ(gathering.context.centerSymbol, QStringLiteral("sparkles"));
    EXPECT_FALSE(gathering.context.graph);
    EXPECT_EQ(gathering.scatter.center, QPointF(500, 312));
    EXPECT_EQ(gathering.scatter.bubbles.size(), 3);

    // The native time runs back from 4.4 to 1.2, reached as the orb begins to grow.
    EXPECT_NEAR(SceneReveal::nativeTime(0), 4.4, 1e-12);
    EXPECT_EQ(SceneReveal::nativeTime(0.4), 4.2 - 2.4 * 0.4);
    EXPECT_NEAR(SceneReveal::nativeTime(1.25), 1.2, 1e-12);
    EXPECT_EQ(SceneReveal::nativeTime(3), 1.2);

    // At the start every bubble sits where the symbols page left it, at full size.
    const IntroFrame first = motion.frame(0, {});
    EXPECT_FALSE(first.scene);
    const QList<ScatterBubbleFrame> left = gathering.scatter.bubblesAt(4.4);
    ASSERT_EQ(bubbleCount(first), 3);
    for (const ScatterBubbleFrame &b : left) {
        const GlassPiece *p = piece(first, QStringLiteral("bubble.%1").arg(b.id));
        ASSERT_TRUE(p) << b.id;
        EXPECT_EQ(p->blur, b.blur);
        const QRectF box = p->path.boundingRect();
        EXPECT_NEAR((box.center() - b.center).manhattanLength(), 0, 1e-9) << b.id;
        // A symbol without an outline is a circle of half the bubble's diameter.
        EXPECT_NEAR(box.width(), b.symbol == QStringLiteral("no.such.symbol") ? b.diameter / 2 : b.diameter,
                    1e-9);
    }
    // The centre glass is there from the start (the glyph in the mark), before any orb.
    ASSERT_TRUE(piece(first, QStringLiteral("main")));

    // The bubbles shrink away over 1.1 to 1.25; no scene before the orb exists.
    const IntroFrame shrinking = motion.frame(1.175, {});
    ASSERT_EQ(bubbleCount(shrinking), 3);
    const QList<ScatterBubbleFrame> near = gathering.scatter.bubblesAt(SceneReveal::nativeTime(1.175));
    EXPECT_NEAR(piece(shrinking, QStringLiteral("bubble.0"))->path.boundingRect().width(),
                0.5 * near[0].diameter, 1e-9);
    EXPECT_FALSE(motion.frame(1.2499, {}).scene);
    const IntroFrame grown = motion.frame(1.25, {});
    EXPECT_EQ(bubbleCount(grown), 0);
    ASSERT_TRUE(grown.scene);
    EXPECT_EQ(grown.scene->opacity, 1); // no fade: the orb grows out of nothing
    // The orb grows from nothing rather than from the seed.
    EXPECT_NEAR(motion.reveal().orbDiameter(1.5, 0), 0 + (265.270 - 98) / (336 - 98) * 336, 1e-2);
    EXPECT_NEAR(piece(motion.frame(1.5, {}), QStringLiteral("main"))->path.boundingRect().width(),
                motion.reveal().orbDiameter(1.5, 0), 0.01);
}

TEST(SceneMotion, TheExitFadesTheSweepBarInPlaceAndTheSceneWithItsClosingLens)
{
    const SceneMotion motion(Entry::FromSeed{}, workedContext());
    const double t = 4.26 - 1.25; // halfway through the first sweep
    const IntroFrame from = motion.frame(t, {});
    const GlassPiece *bar = piece(from, QStringLiteral("sweep"));
    ASSERT_TRUE(bar);
    const QRectF where = bar->path.boundingRect();

    double lastOpacity = 1.0;
    for (double p : {0.0, 0.05, 0.1, 0.15, 0.19}) {
        const IntroFrame exit = motion.exitFrame(from, t, p);
        const GlassPiece *fading = piece(exit, QStringLiteral("sweep"));
        ASSERT_TRUE(fading) << p;
        EXPECT_EQ(fading->path.boundingRect(), where) << p; // stays where it stands
        EXPECT_NEAR(fading->opacity, 1 - smootherstep(p / 0.2), 1e-12) << p;
        EXPECT_LE(fading->opacity, lastOpacity);
        lastOpacity = fading->opacity;
        int bars = 0;
        for (const GlassPiece &g : exit.glass)
            bars += g.id == QStringLiteral("sweep") ? 1 : 0;
        EXPECT_EQ(bars, 1);
    }
    EXPECT_FALSE(piece(motion.exitFrame(from, t, 0.2), QStringLiteral("sweep")));
    EXPECT_FALSE(piece(motion.exitFrame(from, t, 0.6), QStringLiteral("sweep")));

    // The scene fades out as its lens closes from 8 % of the canvas's area to 97 % of the seed.
    const double a = std::sqrt(0.32 * 1000 * 800 / M_PI);
    const double s = 0.97 * 98;
    for (double p : {0.0, 0.3, 0.6, 0.8, 0.95}) {
        const IntroFrame exit = motion.exitFrame(from, t, p);
        ASSERT_TRUE(exit.scene) << p;
        const double l = *exit.scene->lensDiameter;
        EXPECT_NEAR(exit.scene->opacity, smootherstep(clamp01((l - s) / (a - s))), 1e-12) << p;
    }
    EXPECT_EQ(motion.exitFrame(from, t, 0).scene->opacity, 1);
    EXPECT_LT(motion.exitFrame(from, t, 0.95).scene->opacity, 0.01);
    // At the end only the seed is left.
    const IntroFrame end = motion.exitFrame(from, t, 1);
    ASSERT_EQ(end.glass.size(), 1);
    EXPECT_EQ(end.glass[0].id, QStringLiteral("seed"));
    EXPECT_FALSE(end.scene);
}
