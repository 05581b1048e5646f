#include "GlassIntroKit/Welcome/Motions/Finale/FinaleMotion.h"
#include "GlassIntroKit/Glass/GlassLettering.h"

#include <QFontDatabase>

#include <gtest/gtest.h>

using namespace GlassIntroKit;

namespace {

IntroContext finaleContext(const QSizeF &size, const QStringList &words)
{
    IntroContext context{IntroCanvas{size, 0.76, std::nullopt}, GlassIntroMarkOutline::standard()};
    context.words = words;
    return context;
}

} // namespace

TEST(GlassLettering, LettersInTheBundledFontAtAnySize)
{
    EXPECT_EQ(GlassLettering::family(), QStringLiteral("Comfortaa"));
    EXPECT_TRUE(GlassLettering::path(QString(), 124).isEmpty());
    const QPainterPath big = GlassLettering::path(QStringLiteral("Welcome"), 1000);
    const QPainterPath small = GlassLettering::path(QStringLiteral("Welcome"), 50.4);
    const QRectF b = big.boundingRect(), s = small.boundingRect();
    EXPECT_NEAR(b.center().x(), 0, 1e-9);
    EXPECT_NEAR(b.center().y(), 0, 1e-9);
    // Small sizes are the large outline scaled, not a re-hinted layout.
    EXPECT_NEAR(s.width(), b.width() * 0.0504, 1e-9);
    EXPECT_NEAR(s.height(), b.height() * 0.0504, 1e-9);
    // y grows downwards: the capital W reaches higher (more negative) than the lowercase letters' tops.
    const QRectF w = GlassLettering::laidOut(QStringLiteral("W")).boundingRect();
    const QRectF e = GlassLettering::laidOut(QStringLiteral("e")).boundingRect();
    EXPECT_LT(w.top(), e.top());
    EXPECT_LT(w.top(), 0);
    EXPECT_NEAR(w.bottom(), 0, 20); // the baseline
}

TEST(GlassLettering, ProjectionWithoutAnglesOrDepthOnlyMoves)
{
    const QPainterPath word = GlassLettering::path(QStringLiteral("to"), 72);
    for (double distance : {1.0, 1100.0, 1e6}) {
        const QPainterPath moved = GlassLettering::project(word, 0, 0, 0, 0, distance, QPointF(30, -7));
        ASSERT_EQ(moved.elementCount(), word.elementCount());
        for (int i = 0; i < word.elementCount(); ++i) {
            EXPECT_EQ(moved.elementAt(i).type, word.elementAt(i).type);
            EXPECT_NEAR(moved.elementAt(i).x, word.elementAt(i).x + 30, 1e-9);
            EXPECT_NEAR(moved.elementAt(i).y, word.elementAt(i).y - 7, 1e-9);
        }
    }
    // Pushed back by its own distance, a word appears half as large.
    QPainterPath unit;
    unit.moveTo(10, 0);
    unit.lineTo(0, 20);
    const QPainterPath far = GlassLettering::project(unit, 0, 0, 0, 1100, 1100, QPointF());
    EXPECT_EQ(QPointF(far.elementAt(0)), QPointF(5, 0));
    EXPECT_EQ(QPointF(far.elementAt(1)), QPointF(0, 10));
    // A quarter roll turns x into y (clockwise on screen).
    const QPainterPath rolled = GlassLettering::project(unit, 0, 0, M_PI / 2, 0, 1100, QPointF());
    EXPECT_NEAR(rolled.elementAt(0).x, 0, 1e-12);
    EXPECT_NEAR(rolled.elementAt(0).y, 10, 1e-12);
}

TEST(FinaleReveal, ScheduleFollowsTheNumberOfWords)
{
    struct Row {
        QStringList words;
        QList<double> starts;
        double blackStart, glassMarkStart, colourStart, end;
    };
    const QSizeF canvas(1000, 800);
    for (const Row &r : {Row{{"Welcome", "to", "Tarsel"}, {0.3, 2.5, 4.7}, 7.15, 7.85, 9.05, 10.4},
                         Row{{"Hi"}, {0.3}, 2.75, 3.45, 4.65, 6.0}, Row{{}, {}, 0.15, 0.85, 2.05, 3.4},
                         Row{{"a", "b", "c", "d"}, {0.3, 2.5, 4.7}, 7.15, 7.85, 9.05, 10.4}}) {
        const FinaleReveal reveal(canvas, r.words);
        EXPECT_EQ(reveal.wordStarts(), r.starts);
        EXPECT_NEAR(reveal.blackStart(), r.blackStart, 1e-12);
        EXPECT_NEAR(reveal.glassMarkStart(), r.glassMarkStart, 1e-12);
        EXPECT_NEAR(reveal.colourStart(), r.colourStart, 1e-12);
        EXPECT_NEAR(reveal.end(), r.end, 1e-12);
        EXPECT_EQ(reveal.center(), QPointF(500, 400));
    }
}

TEST(FinaleReveal, WordsAreLetteredToFitAndPosed)
{
    struct Row {
        double width;
        int count, index;
        double size;
    };
    for (const Row &r : {Row{600, 3, 0, 72}, Row{600, 3, 2, 50.4}, Row{600, 1, 0, 72}, Row{1000, 2, 0, 124},
                         Row{1000, 2, 1, 124 * 0.7}, Row{639, 1, 0, 72}, Row{640, 1, 0, 124}})
        EXPECT_NEAR(FinaleReveal::fontSize(QSizeF(r.width, 500), r.count, r.index), r.size, 1e-12);

    // The lettering is the word at its size; a word wider than 86 % of the canvas is scaled to exactly that.
    const FinaleReveal fits(QSizeF(1000, 800), {"to"});
    EXPECT_NEAR(fits.words()[0].path.boundingRect().width(),
                GlassLettering::path("to", 124).boundingRect().width(), 1e-9);
    const FinaleReveal wide(QSizeF(600, 800), {"Extraordinarily"});
    EXPECT_NEAR(wide.words()[0].path.boundingRect().width(), 0.86 * 600, 1e-9);

    // One word takes the last word's pose; of several, the even ones come from the left, odd from the right.
    const FinaleReveal one(QSizeF(1000, 800), {"Hi"});
    EXPECT_EQ(one.words()[0].origin, QPointF(500, 784));
    EXPECT_EQ(one.words()[0].depth, 1800);
    EXPECT_EQ(one.words()[0].hold, 0.9);
    const FinaleReveal three(QSizeF(1000, 800), {"a", "b", "c"});
    EXPECT_EQ(three.words()[0].origin, QPointF(100, 64));
    EXPECT_LT(three.words()[0].turnY, 0);
    EXPECT_EQ(three.words()[1].origin, QPointF(900, 64));
    EXPECT_GT(three.words()[1].turnY, 0);
}

TEST(FinaleReveal, AWordIsPresentOnlyBetweenItsStartAndItsExit)
{
    const FinaleReveal reveal(QSizeF(1000, 800), {"Welcome", "to", "Tarsel"});
    const auto present = [&reveal](double t, int id) {
        for (const FinaleWordFrame &w : reveal.frame(t).words)
            if (w.id == id)
                return true;
        return false;
    };
    struct Row {
        double t;
        int id;
        bool present;
    };
    // Word 0 starts at 0.3 and holds 0.5; the last starts at 4.7 and holds 0.9.
    for (const Row &r : {Row{0.3, 0, false}, Row{0.3001, 0, true}, Row{0.3 + 2.75 - 1e-6, 0, true},
                         Row{0.3 + 2.75 + 1e-9, 0, false}, Row{4.7 + 3.15 - 1e-6, 2, true},
                         Row{4.7 + 3.15 + 1e-9, 2, false}, Row{20, 1, false}})
        EXPECT_EQ(present(r.t, r.id), r.present) << r.t << " " << r.id;

    // Arrived and unwound: the word faces the viewer at the centre, sharp and opaque, as lettered.
    const FinaleFrame held = reveal.frame(0.3 + 1.6);
    ASSERT_EQ(held.words.size(), 1);
    EXPECT_EQ(held.words[0].blur, 0);
    EXPECT_EQ(held.words[0].opacity, 1);
    const QRectF lettered = reveal.words()[0].path.boundingRect().translated(500, 400);
    const QRectF shown = held.words[0].path.boundingRect();
    EXPECT_NEAR(shown.left(), lettered.left(), 1e-6);
    EXPECT_NEAR(shown.bottom(), lettered.bottom(), 1e-6);

    // Leaving, the word grows past the viewer, blurs and fades; word 1 turns the other way.
    const double leaving = 2.5 + 1.9 + 0.6;
    const FinaleFrame f = reveal.frame(leaving);
    ASSERT_EQ(f.words.size(), 2); // the last word is already arriving
    const FinaleWordFrame &second = f.words[0];
    ASSERT_EQ(second.id, 1);
    EXPECT_GT(second.path.boundingRect().width(), reveal.words()[1].path.boundingRect().width());
    EXPECT_GT(second.blur, 0);
    EXPECT_LT(second.opacity, 1);
}

TEST(FinaleMotion, GrowsTheGlassMarkThenRevealsTheColouredMark)
{
    const FinaleMotion motion(Entry::FromSeed{},
                              finaleContext(QSizeF(1000, 800), {"Welcome", "to", "Tarsel"}));
    EXPECT_DOUBLE_EQ(motion.settleTime(), 10.4);
    EXPECT_TRUE(FinaleMotion::continues(Handoff::Scene{}));
    EXPECT_TRUE(std::holds_alternative<Handoff::Launch>(motion.handoff(5, {})));

    const IntroFrame words = motion.frame(1, {});
    ASSERT_EQ(words.looseGlass.size(), 1);
    EXPECT_EQ(words.looseGlass[0].id, QStringLiteral("word.0"));
    EXPECT_EQ(words.looseGlass[0].tint, 0.12);
    EXPECT_TRUE(words.glass.isEmpty());
    EXPECT_EQ(words.glassOpacity, 0);
    EXPECT_FALSE(words.mark);

    const IntroFrame glass = motion.frame(8.6, {});
    ASSERT_EQ(glass.glass.size(), 1);
    EXPECT_EQ(glass.glass[0].id, QStringLiteral("main"));
    EXPECT_NEAR(glass.glass[0].path.boundingRect().center().x(), 500, 40);
    EXPECT_EQ(glass.glassOpacity, 1);
    EXPECT_FALSE(glass.mark);
    EXPECT_TRUE(glass.looseGlass.isEmpty());

    // Mid-reveal the coloured mark glows and swells; by the end the glass has faded and the mark stays.
    const IntroFrame colour = motion.frame(9.05 + 0.55, {});
    ASSERT_TRUE(colour.mark);
    EXPECT_EQ(colour.mark->center, QPointF(500, 400));
    EXPECT_NEAR(*colour.mark->colour, 0.5, 1e-12);
    EXPECT_NEAR(colour.mark->glow, 0.75, 1e-12);
    EXPECT_NEAR(colour.mark->swell, 1.05, 1e-12);
    EXPECT_EQ(colour.mark->opacity, 1);
    const IntroFrame end = motion.frame(10.4, {});
    EXPECT_EQ(end.glassOpacity, 0);
    EXPECT_EQ(*end.mark->colour, 1);
}
