/*
 * Checks the tray version of the flower, first as numbers and then as ink. make() turns a mood and
 * a canvas size into a scale, an origin, two eyes and an optional badge, and isInk() answers from
 * that geometry whether a point is painted. The layout test fixes the values for an 18 by 18
 * canvas, and the ink test takes its sample points from the glyph itself, so it mostly follows a
 * change of layout.
 */
#include "TarselMac/Mascot/MenuBarFlowerGlyph.h"

#include <QPainterPath>

#include <gtest/gtest.h>

namespace {

using TarselMac::MenuBarFlowerGlyph;
using TarselMacCore::MascotMood;

void expectNear(QPointF actual, QPointF expected, double tolerance = 0.001)
{
    EXPECT_NEAR(actual.x(), expected.x(), tolerance);
    EXPECT_NEAR(actual.y(), expected.y(), tolerance);
}

TEST(MenuBarFlowerGlyph, layoutOnTheTrayCanvas)
{
    const QRectF &bounds = MenuBarFlowerGlyph::artworkBounds();
    EXPECT_NEAR(bounds.left(), -97.27, 1e-9);
    EXPECT_NEAR(bounds.top(), -100, 1e-9);
    EXPECT_NEAR(bounds.width(), 194.39, 1e-9);
    EXPECT_NEAR(bounds.height(), 189.49, 1e-9);

    const MenuBarFlowerGlyph idle = MenuBarFlowerGlyph::make(MascotMood::idle, QSizeF(18, 18));
    EXPECT_DOUBLE_EQ(idle.scale, 18 / 194.39);
    // The origin is shifted so that the middle of the bounds, and not the artwork's zero point, is
    // centred. That middle is at -0.075, -5.255; times the scale of 0.0926 this moves the origin
    // from 9, 9 to 9.007, 9.487.
    expectNear(idle.origin, QPointF(9.007, 9.487));
    ASSERT_EQ(idle.eyes.size(), 2);
    expectNear(idle.eyes[0].center, QPointF(7.618, 9.301));
    expectNear(idle.eyes[1].center, QPointF(12.526, 8.931));
    for (const auto &eye : idle.eyes) {
        EXPECT_NEAR(eye.size.width(), 1.945, 0.001);
        EXPECT_NEAR(eye.size.height(), 4.074, 0.001);
        EXPECT_EQ(eye.tiltDegrees, -4);
    }
    EXPECT_FALSE(idle.badge);
    EXPECT_NEAR(idle.badgeGap, 0.99, 1e-9);

    const MenuBarFlowerGlyph working = MenuBarFlowerGlyph::make(MascotMood::working, QSizeF(18, 18));
    // While working, the eyes move 6 units right and 10 up in artwork units, hence the scale.
    expectNear(working.eyes[0].center, idle.eyes[0].center + idle.scale * QPointF(6, -10));
    EXPECT_NEAR(working.eyes[0].size.height(), idle.scale * 36, 1e-9);
    EXPECT_FALSE(working.badge);

    const MenuBarFlowerGlyph settled = MenuBarFlowerGlyph::make(MascotMood::settled, QSizeF(18, 18));
    EXPECT_NEAR(settled.eyes[1].size.height(), 1.482, 0.001);
    ASSERT_TRUE(settled.badge);
    // The badge touches the top right corner: 13.68 + 4.32 is 18, as is 12.6 + 5.4 for the larger
    // attention badge.
    EXPECT_NEAR(settled.badge->left(), 13.68, 1e-9);
    EXPECT_NEAR(settled.badge->width(), 4.32, 1e-9);
    EXPECT_EQ(settled.badge->top(), 0);

    const MenuBarFlowerGlyph attention = MenuBarFlowerGlyph::make(MascotMood::attention, QSizeF(18, 18));
    ASSERT_TRUE(attention.badge);
    EXPECT_NEAR(attention.badge->left(), 12.6, 1e-9);
    EXPECT_NEAR(attention.badge->width(), 5.4, 1e-9);
    EXPECT_NEAR(attention.badge->height(), 5.4, 1e-9);
    EXPECT_NEAR(attention.eyes[0].size.width(), idle.scale * 25.2, 1e-9);

    // The gap has a lower limit: in proportion to the 0.99 at 18 points it would be only 0.55
    // here.
    EXPECT_DOUBLE_EQ(MenuBarFlowerGlyph::make(MascotMood::idle, QSizeF(10, 10)).badgeGap, 0.75);
    // A wide canvas centres the flower by its height.
    const MenuBarFlowerGlyph wide = MenuBarFlowerGlyph::make(MascotMood::idle, QSizeF(40, 18));
    // The smaller ratio wins: 18 / 189.49 is 0.095, while 40 / 194.39 would be 0.206 and overflow
    // the height.
    EXPECT_DOUBLE_EQ(wide.scale, 18 / 189.49);
    EXPECT_NEAR(wide.origin.x() + wide.scale * (bounds.left() + bounds.width() / 2), 20, 1e-9);
}

TEST(MenuBarFlowerGlyph, inkOfTheDrawnGlyph)
{
    const MenuBarFlowerGlyph attention = MenuBarFlowerGlyph::make(MascotMood::attention, QSizeF(18, 18));
    const QRectF badge = *attention.badge;
    struct Case {
        const char *what;
        QPointF point;
        bool ink;
    };
    // The ring point goes left and down from the dot, towards the body. With a radius of 2.7 it
    // lies about 3.27 from the centre, 0.57 outside the dot.
    const std::vector<Case> cases = {
        {"the dot's centre", badge.center(), true},
        // Between the dot and the body: on the diagonal just outside the dot, inside the grown ellipse.
        {"the ring around the dot",
         badge.center() + QPointF(-1, 1) * (badge.width() / 2 / std::sqrt(2.0) + 0.4), false},
        {"an eye's centre", attention.eyes[0].center, false},
        {"the other eye's centre", attention.eyes[1].center, false},
        {"the body between the eyes", (attention.eyes[0].center + attention.eyes[1].center) / 2, true},
        {"below the eyes", attention.origin + attention.scale * QPointF(0, 40), true},
        {"the canvas corner", QPointF(0, 18), false},
        {"the notch under the bottom lobes", attention.origin + attention.scale * QPointF(-0.08, 75), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(attention.isInk(c.point), c.ink) << c.what;

    // Without a dot the corner holds only the body, and the eye still punches through.
    const MenuBarFlowerGlyph idle = MenuBarFlowerGlyph::make(MascotMood::idle, QSizeF(18, 18));
    EXPECT_FALSE(idle.isInk(idle.eyes[0].center));
    // A whole eye height below the centre is half a height past the eye's edge, so the body shows
    // again.
    EXPECT_TRUE(idle.isInk(idle.eyes[0].center + QPointF(0, idle.eyes[0].size.height())));
}

} // namespace
