/*
 * Checks the reveal in which fallen tiles gather into an icon, a sheen crosses it and a badge
 * appears. The reveal computes an icon frame for a time, which becomes an intro frame of glass
 * pieces, symbols, lines and sheens that the tests look up by id. A page entered from the seed
 * skips the gathering and settles 0.75 s earlier. On exit the motion takes a frame already drawn
 * and shrinks it towards the seed.
 */
#include "GlassIntroKit/Welcome/Motions/Icon/IconMotion.h"
#include "PageContext.h"

#include <gtest/gtest.h>

#include <numbers>

using namespace GlassIntroKit;

namespace {

// One tile per angle, 100 apart from x = 300; at a width of 92 they leave 8 between them before
// they are turned. The tile's index is also its id.
PhysicsFrame fallenTiles(const QList<double> &angles)
{
    PhysicsFrame frame;
    frame.platformCenter = QPointF(500, 600);
    frame.platformWidth = 500;
    for (int i = 0; i < angles.size(); ++i)
        frame.nodes.append(PhysicsNodeFrame{i, QStringLiteral("n%1").arg(i), QPointF(300 + 100 * i, 570),
                                            angles[i], QSizeF(92, 56), 20, 24});
    return frame;
}

// The pointer refers into the given frame and is valid only as long as that frame; an absent id
// gives null.
const GlassPiece *piece(const IntroFrame &frame, const QString &id)
{
    for (const GlassPiece &p : frame.glass)
        if (p.id == id)
            return &p;
    return nullptr;
}

const SymbolSprite *symbol(const IntroFrame &frame, const QString &id)
{
    for (const SymbolSprite &s : frame.symbols)
        if (s.id == id)
            return &s;
    return nullptr;
}

} // namespace

TEST(IconMotion, TimesAndSizesDependOnEntryAndWidth)
{
    // The two widths lie on either side of the step in icon size: 640 gets 132 points and 639 gets
    // 112.
    const IconMotion after(IntroHandoff(Handoff::Fallen{fallenTiles({0})}),
                           pageContext(QSizeF(640, 800), {}));
    EXPECT_DOUBLE_EQ(after.settleTime(), 3.2);
    EXPECT_DOUBLE_EQ(after.textTime(), 1.6);
    EXPECT_FALSE(after.absorbsSeed());
    EXPECT_TRUE(IconMotion::continues(Handoff::Fallen{}));
    EXPECT_FALSE(IconMotion::continues(Handoff::Graph{}));

    const IconMotion seed(Entry::FromSeed{}, pageContext(QSizeF(639, 800), {}));
    EXPECT_DOUBLE_EQ(seed.settleTime(), 2.45);
    // This is 1.6 - 0.75 as doubles give it, and it is compared exactly, so the long literal must
    // stay.
    EXPECT_EQ(seed.textTime(), 0.8500000000000001);
    EXPECT_TRUE(seed.absorbsSeed());
    EXPECT_EQ(seed.reveal().iconSide, 112);
    EXPECT_EQ(after.reveal().iconSide, 132);
}

TEST(IconMotion, AtRestTheIconCarriesItsBadgeAtTheUpperRight)
{
    const IconMotion motion(IntroHandoff(Handoff::Fallen{fallenTiles({0, 0.3})}),
                            pageContext(QSizeF(1000, 800), {QStringLiteral("star.fill")}));
    const QPointF c = motion.context().canvas.seed().center;
    // Twenty seconds is far past the settling time of 3.2, so each animated value has reached its
    // end.
    const IconFrame rest = motion.reveal().frame(20);
    EXPECT_NEAR(rest.iconSide, 132, 1e-6);
    // The badge measures 0.34 of the icon's side, 44.88 of 132, and its centre lies 0.4 of the
    // side, 52.8, from the icon's centre on both axes.
    EXPECT_NEAR(rest.badgeDiameter, 44.88, 1e-6);
    EXPECT_NEAR(rest.badgeCenter.x() - c.x(), 52.8, 1e-6);
    // The y axis points down, so the upper right has a smaller y; the operands are swapped to keep
    // the distance positive.
    EXPECT_NEAR(c.y() - rest.badgeCenter.y(), 52.8, 1e-6);
    EXPECT_TRUE(rest.tiles.isEmpty());
    EXPECT_DOUBLE_EQ(rest.platformWidth, 0);

    const IntroFrame frame = motion.frame(20, {});
    ASSERT_EQ(frame.glass.size(), 2);
    EXPECT_EQ(frame.glass[0].id, QStringLiteral("icon"));
    EXPECT_EQ(frame.glass[1].id, QStringLiteral("badge"));
    EXPECT_TRUE(frame.lines.isEmpty());
    EXPECT_TRUE(frame.sheens.isEmpty());
    EXPECT_EQ(symbol(frame, QStringLiteral("icon.symbol"))->name, QStringLiteral("star.fill"));
    // The page names a single symbol, which goes to the icon, so the badge falls back to the
    // checkmark.
    EXPECT_EQ(symbol(frame, QStringLiteral("badge.symbol"))->name, QStringLiteral("checkmark"));
    EXPECT_EQ(symbol(frame, QStringLiteral("badge.symbol"))->weight, QFont::Bold);
    // The icon's corners: 0.2237 of the side, about 29.53 points.
    EXPECT_NEAR(0.2237 * rest.iconSide, 29.5284, 1e-4);

    // A frame without an icon has no symbols, not even the fallback ones.
    EXPECT_EQ(IconFrame{}.introFrame({}).symbols.size(), 0);
    IconFrame named = rest;
    // The first name goes to the icon and the second to the badge; the third is left over. The
    // temporary frame lives until the end of the full expression, long enough for the pointer into
    // it to be read.
    EXPECT_EQ(symbol(named.introFrame({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}),
                     QStringLiteral("badge.symbol"))
                  ->name,
              QStringLiteral("b"));
    EXPECT_EQ(symbol(named.introFrame({}), QStringLiteral("icon.symbol"))->name,
              QStringLiteral("shippingbox.fill"));
}

TEST(IconMotion, TheBadgeAndSheenComeOnlyInTheirSpans)
{
    const IconMotion motion(IntroHandoff(Handoff::Fallen{fallenTiles({0})}),
                            pageContext(QSizeF(1000, 800), {}));
    const IconReveal &reveal = motion.reveal();
    EXPECT_DOUBLE_EQ(reveal.frame(0.75).iconSide, 0);
    struct Row {
        double x;
        bool sheen, badge;
    };
    // The sheen is there after 1.75 and gone at 2.45; the badge comes after 2.15. Both starting
    // moments are exclusive, so the rows at exactly 1.75 and 2.15 still lack what begins there.
    for (const Row &r : {Row{1.75, false, false}, Row{1.76, true, false}, Row{2.15, true, false},
                         Row{2.16, true, true}, Row{2.45, false, true}, Row{1.0, false, false}}) {
        const IconFrame f = reveal.frame(r.x);
        EXPECT_EQ(f.sheen.has_value(), r.sheen) << r.x;
        EXPECT_EQ(f.badgeDiameter > 0, r.badge) << r.x;
        const IntroFrame frame = f.introFrame({});
        EXPECT_EQ(piece(frame, QStringLiteral("badge")) != nullptr, r.badge) << r.x;
        EXPECT_EQ(frame.sheens.size(), r.sheen ? 1 : 0) << r.x;
    }
    // From the seed the page joins at 0.75: the icon starts as the seed's circle.
    const IconMotion seed(Entry::FromSeed{}, pageContext(QSizeF(1000, 800), {}));
    const IntroFrame first = seed.frame(0, {});
    const GlassPiece *icon = piece(first, QStringLiteral("icon"));
    ASSERT_TRUE(icon);
    // After fallen tiles the icon has no size at 0.75, but a seed entry must begin at the seed's
    // diameter, or the disc would vanish for a moment.
    EXPECT_NEAR(icon->path.boundingRect().width(), seed.context().canvas.seed().diameter, 1e-6);
    EXPECT_DOUBLE_EQ(seed.reveal().frame(0).iconRoundness, 0);
}

TEST(IconMotion, FallenTilesGatherTurningToTheNearestWholeTurn)
{
    const IconMotion motion(IntroHandoff(Handoff::Fallen{fallenTiles({7, -4})}),
                            pageContext(QSizeF(1000, 800), {}));
    const QPointF c = motion.reveal().center;
    const IconFrame start = motion.reveal().frame(0);
    ASSERT_EQ(start.tiles.size(), 2);
    EXPECT_DOUBLE_EQ(start.platformWidth, 500);
    EXPECT_EQ(motion.frame(0, {}).lines.size(), 1);
    // Tile 1 finishes its flight at 1.23, before the tiles vanish at 1.4.
    const IconFrame gathered = motion.reveal().frame(1.25);
    ASSERT_EQ(gathered.tiles.size(), 2);
    // 7 radians is about 1.11 turns and goes back to one turn; -4 is about -0.64 and goes on to
    // minus one. The second tile thus turns by 2.28 instead of 4 radians and both end upright.
    EXPECT_NEAR(gathered.tiles[0].angle, 2 * std::numbers::pi, 1e-12);
    EXPECT_NEAR(gathered.tiles[1].angle, -2 * std::numbers::pi, 1e-12);
    EXPECT_EQ(gathered.tiles[1].center, c);
    // The symbols have faded by the time the tiles meet at the centre, so they do not pile up
    // there.
    EXPECT_DOUBLE_EQ(gathered.tiles[1].symbolOpacity, 0);
    EXPECT_TRUE(motion.reveal().frame(1.4).tiles.isEmpty());
}

TEST(IconMotion, TheSheenShrinksIntoTheSeedOnExit)
{
    const IconMotion motion(IntroHandoff(Handoff::Fallen{fallenTiles({0})}),
                            pageContext(QSizeF(1000, 800), {}));
    // 2.1 lies within the sheen's span and before the badge, so the frame holds exactly one sheen
    // to follow.
    const IntroFrame shining = motion.frame(2.1, {});
    ASSERT_EQ(shining.sheens.size(), 1);
    const SheenSprite &sheen = shining.sheens[0];
    const IntroFrame begun = motion.exitFrame(shining, 2.1, 0);
    ASSERT_EQ(begun.sheens.size(), 1);
    // At exit progress 0 the sheen must equal the drawn one, otherwise leaving the page would
    // start with a jump.
    EXPECT_EQ(begun.sheens[0].rect, sheen.rect);
    EXPECT_DOUBLE_EQ(begun.sheens[0].progress, sheen.progress);

    const IntroFrame half = motion.exitFrame(shining, 2.1, 0.5);
    ASSERT_EQ(half.sheens.size(), 1);
    EXPECT_NEAR(half.sheens[0].rect.width(), 0.5 * sheen.rect.width(), 1e-9);
    EXPECT_NEAR(half.sheens[0].cornerRadius, 0.5 * sheen.cornerRadius, 1e-9);
    // Position and size move together: at 0.5 the sheen has half its size and stands midway
    // between its old centre and the seed's.
    const QPointF mid = (sheen.rect.center() + motion.context().canvas.seed().center) / 2;
    EXPECT_NEAR((half.sheens[0].rect.center() - mid).manhattanLength(), 0, 1e-9);
    // At the end its size would be zero, and the sprite is left out altogether.
    EXPECT_TRUE(motion.exitFrame(shining, 2.1, 1).sheens.isEmpty());
}
