/*
 * Checks which picture may carry on from which hand-off, and what a motion does when it overrides
 * nothing optional. The first half runs through a table of pictures against one sample of each
 * hand-off. The second uses a still square of glass to read the base class's answers, including
 * the exit that collapses a frame into the seed of the motion's own canvas.
 */
#include "GlassIntroKit/Welcome/Model/IntroMotion.h"
#include "GlassIntroKit/Welcome/Model/IntroPicture.h"

#include <gtest/gtest.h>

using namespace GlassIntroKit;
using P = IntroPicture;

namespace {

// A motion that keeps every default: a square of glass that never moves.
class StillMotion : public IntroMotion {
public:
    explicit StillMotion(IntroContext context)
        : m_context(std::move(context))
    {
    }
    const IntroContext &context() const override { return m_context; }
    double settleTime() const override { return 1.0; }
    double textTime() const override { return 0.5; }
    IntroFrame frame(double, const IntroInteraction &) const override
    {
        IntroFrame frame;
        QPainterPath path;
        path.addRect(QRectF(100, 100, 100, 100));
        frame.glass.append(GlassPiece{"main", path});
        return frame;
    }

private:
    IntroContext m_context;
};

QList<IntroHandoff> everyHandoff()
{
    // The order is part of the tests: the table below refers to these entries by index, from 0 for
    // Symbols to 7 for Other.
    return {Handoff::Symbols{}, Handoff::Scene{}, Handoff::Graph{}, Handoff::Fallen{},
            Handoff::Launch{},  Handoff::Word{},  Handoff::Mark{},  Handoff::Other{}};
}

} // namespace

TEST(IntroPicture, CarriesOnOnlyFromItsPredecessorsHandoff)
{
    // The hand-off index (in IntroHandoff's order) each picture carries on from; -1 none, 8 every one.
    struct Row {
        P picture;
        int from;
    };
    for (const Row &r : {Row{P::greeting, 4}, Row{P::mark, 5}, Row{P::symbols, 6}, Row{P::scene, 0},
                         Row{P::graph, 1}, Row{P::physics, 2}, Row{P::icon, 3}, Row{P::card, -1},
                         Row{P::launch, -1}, Row{P::rest, -1}, Row{P::finale, 8}}) {
        const QList<IntroHandoff> handoffs = everyHandoff();
        // No index equals -1, so those rows expect a refusal throughout, while 8 lies past the
        // last index and stands for acceptance of all. Other, at 7, is therefore accepted by the
        // finale alone.
        for (int i = 0; i < handoffs.size(); ++i)
            EXPECT_EQ(IntroPictureKind::continues(r.picture, handoffs[i]), r.from == i || r.from == 8)
                << int(r.picture) << " from " << i;
        EXPECT_EQ(IntroPictureKind::arrivesEmpty(r.picture), r.picture == P::rest);
    }
    const QList<GlassIntroPage::Visual> visuals = GlassIntroPage::allVisuals();
    // The enumerators of IntroPicture that stand for visuals must keep the order of allVisuals(),
    // starting at 0. Inserting one in the middle of either list breaks this.
    for (int i = 0; i < visuals.size(); ++i)
        EXPECT_EQ(int(IntroPictureKind::of(visuals[i])), i);
}

TEST(IntroMotion, DefaultsHandOffOtherAndCollapseIntoTheSeed)
{
    const StillMotion motion(
        IntroContext{IntroCanvas{QSizeF(1000, 800), 0.5, 600.0}, GlassIntroMarkOutline::standard()});
    EXPECT_FALSE(motion.isLive());
    EXPECT_FALSE(motion.isInteractive());
    EXPECT_FALSE(motion.absorbsSeed());
    EXPECT_EQ(motion.exitDuration(), 0.9);
    for (const double t : {0.0, 0.3, 5.0})
        EXPECT_TRUE(std::holds_alternative<Handoff::Other>(motion.handoff(t, {})));
    // The default exit is the collapse into the context canvas's seed, (500, 312) with diameter 98.
    const IntroFrame from = motion.frame(1.0, {});
    const IntroFrame end = motion.exitFrame(from, 1.0, 1.0);
    ASSERT_EQ(end.glass.size(), 1);
    EXPECT_EQ(end.glass[0].path.boundingRect(), QRectF(500 - 49, 312 - 49, 98, 98));
    // The square is centred on (150, 150) and the seed on (500, 312), so half way is (325, 231).
    // The expected value follows from the progress of 0.5 alone; the 7.0 plays no part in it.
    const IntroFrame half = motion.exitFrame(from, 7.0, 0.5);
    EXPECT_EQ(half.glass[0].path.boundingRect().center(), QPointF(325, 231));
}
