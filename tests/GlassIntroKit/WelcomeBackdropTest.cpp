/*
 * Tests the welcome backdrop from colour arithmetic up to painted pixels. OKLab conversions are
 * checked against reference values, and OKLab::mix and fromColor then help the later tests state
 * expected colours. A background and a picture kind make a BackdropStyle; a list of styles and a
 * fractional page number make a WelcomeBackdrop, which is either asked for its mesh, image opacity
 * and blur or painted into a QImage and scanned.
 */
#include "GlassIntroKit/Welcome/Backdrop/WelcomeBackdrop.h"
#include "GlassIntroKit/Welcome/Backdrop/OKLab.h"

#include <QImage>
#include <QPainter>
#include <QRandomGenerator>

#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

using namespace GlassIntroKit;

namespace {

void expectColor(const QColor &actual, double r, double g, double b, double tolerance)
{
    EXPECT_NEAR(actual.redF(), r, tolerance);
    EXPECT_NEAR(actual.greenF(), g, tolerance);
    EXPECT_NEAR(actual.blueF(), b, tolerance);
}

QImage painted(const WelcomeBackdrop &backdrop, const QSize &size = QSize(120, 80))
{
    QImage image(size, QImage::Format_RGB32);
    // Magenta marks what the backdrop leaves unpainted: one such pixel makes isUniform() fail for
    // a different expected colour.
    image.fill(Qt::magenta);
    QPainter painter(&image);
    backdrop.paint(painter, size);
    return image;
}

bool isUniform(const QImage &image, QRgb colour)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != colour)
                return false;
    return true;
}

QImage picture(QColor colour)
{
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

} // namespace

TEST(OKLab, MatchesThePublishedPairs)
{
    // XYZ (D65) → OKLab pairs as published with the space; XYZ goes to linear sRGB first.
    struct Row {
        double x, y, z, L, a, b;
    };
    // The unit rows lie outside the sRGB gamut: X alone gives red 3.24 and green -0.97, so
    // fromLinearSRGB() has to accept negative and large inputs without clamping them.
    for (const Row &r : {Row{0.950, 1.000, 1.089, 1.000, 0.000, 0.000}, Row{1, 0, 0, 0.450, 1.236, -0.019},
                         Row{0, 1, 0, 0.922, -0.671, 0.263}, Row{0, 0, 1, 0.153, -1.415, -0.449}}) {
        const double red = 3.2404542 * r.x - 1.5371385 * r.y - 0.4985314 * r.z;
        const double green = -0.9692660 * r.x + 1.8760108 * r.y + 0.0415560 * r.z;
        const double blue = 0.0556434 * r.x - 0.2040259 * r.y + 1.0572252 * r.z;
        const OKLab lab = OKLab::fromLinearSRGB(red, green, blue);
        EXPECT_NEAR(lab.L, r.L, 2e-3) << r.x << r.y << r.z;
        EXPECT_NEAR(lab.a, r.a, 2e-3) << r.x << r.y << r.z;
        EXPECT_NEAR(lab.b, r.b, 2e-3) << r.x << r.y << r.z;
    }
    // sRGB red, and back.
    const OKLab red = OKLab::fromColor(Qt::red);
    EXPECT_NEAR(red.L, 0.627955, 1e-5);
    EXPECT_NEAR(red.a, 0.224863, 1e-5);
    EXPECT_NEAR(red.b, 0.125846, 1e-5);
    expectColor(OKLab::fromColor(QColor::fromRgbF(0.2f, 0.52f, 0.95f)).toColor(), 0.2, 0.52, 0.95,
                1e-4); // QColor keeps 16 bits
}

TEST(WelcomeBackdrop, SolidColoursAreMixedWithBlackPerceptually)
{
    // The impact palette's second colour (0.09, 0.06, 0.15) with 0.35 of black: not the sRGB mix
    // (0.0585, 0.039, 0.0975).
    expectColor(WelcomeBackdrop::solid(WelcomeBackdrop::impactColors), 0.0303, 0.0174, 0.0646, 5e-4);
    expectColor(WelcomeBackdrop::solid(QList<QColor>{}), 0, 0, 0, 1e-9);
    expectColor(WelcomeBackdrop::solid(QList<QColor>{Qt::white}),
                OKLab::mix(Qt::white, Qt::black, 0.35).redF(), OKLab::mix(Qt::white, Qt::black, 0.35).redF(),
                OKLab::mix(Qt::white, Qt::black, 0.35).redF(), 1e-9);

    const WelcomeBackdrop::Colors around = WelcomeBackdrop::colors(QColor::fromRgbF(0.2f, 0.6f, 0.4f));
    const QColor edge = around[0], side = around[1], glow = around[4], low = around[7];
    // The nine entries form a 3 by 3 grid, row by row: 0, 2, 6 and 8 are the corners, 4 is the
    // middle and 7 the bottom edge, which has a shade of its own.
    for (int i : {0, 2, 6, 8})
        EXPECT_EQ(around[i], edge);
    for (int i : {1, 3, 5})
        EXPECT_EQ(around[i], side);
    EXPECT_LT(OKLab::fromColor(edge).L, OKLab::fromColor(low).L);
    EXPECT_LT(OKLab::fromColor(low).L, OKLab::fromColor(side).L);
    EXPECT_LT(OKLab::fromColor(side).L, OKLab::fromColor(glow).L);
}

TEST(WelcomeBackdrop, StylesFollowThePictureOrTheHostsColour)
{
    struct Row {
        IntroPicture picture;
        const WelcomeBackdrop::Points &points;
        const WelcomeBackdrop::Colors &colors;
    };
    using B = WelcomeBackdrop;
    for (const Row &r : {Row{IntroPicture::greeting, B::duskPoints, B::duskColors},
                         Row{IntroPicture::card, B::nightPoints, B::nightColors},
                         Row{IntroPicture::scene, B::stagePoints, B::stageColors},
                         Row{IntroPicture::graph, B::circuitPoints, B::circuitColors},
                         Row{IntroPicture::physics, B::impactPoints, B::impactColors},
                         Row{IntroPicture::icon, B::dawnPoints, B::dawnColors},
                         Row{IntroPicture::finale, B::oceanPoints, B::oceanColors}}) {
        const BackdropStyle automatic(GlassIntroBackground::automatic(), r.picture);
        EXPECT_EQ(automatic.points, r.points);
        EXPECT_EQ(automatic.colors, r.colors);
        EXPECT_FALSE(automatic.image);
        EXPECT_EQ(automatic.solid, B::solid(r.colors));
        const BackdropStyle pictured(GlassIntroBackground::image(picture(Qt::red)), r.picture);
        EXPECT_EQ(pictured.colors, r.colors);
        EXPECT_TRUE(pictured.image);
        // A host colour overrides the picture kind: the points are nightPoints for each row, and
        // the plain colour takes 0.72 of black instead of solid()'s 0.35.
        const BackdropStyle coloured(GlassIntroBackground::color(Qt::darkCyan), r.picture);
        EXPECT_EQ(coloured.points, B::nightPoints);
        EXPECT_EQ(coloured.colors, B::colors(Qt::darkCyan));
        EXPECT_EQ(coloured.solid, OKLab::mix(Qt::darkCyan, Qt::black, 0.72));
    }
    // The loop would still pass if a table changed; these literals pin two of the positions.
    EXPECT_EQ(B::impactPoints[4], QPointF(0.5, 0.62));
    EXPECT_EQ(B::circuitPoints[3], QPointF(0, 0.38));
}

TEST(WelcomeBackdrop, EachMeshColourSitsAtItsPoint)
{
    const BackdropMesh mesh{WelcomeBackdrop::nightPoints, WelcomeBackdrop::nightColors};
    // With 201 pixels a side, indices run from 0 to 200 and a coordinate times 200 names a pixel:
    // 0.5 is pixel 100 and 1 is pixel 200. Truncation moves a fractional product by less than a
    // pixel, which the wide tolerance allows for.
    const QImage image = WelcomeBackdrop::rasterised(mesh, QSize(201, 201));
    for (int i = 0; i < 9; ++i) {
        const QPointF p = mesh.points[i] * 200;
        const QColor c = image.pixelColor(std::min(int(p.x()), 200), std::min(int(p.y()), 200));
        expectColor(c, mesh.colors[i].redF(), mesh.colors[i].greenF(), mesh.colors[i].blueF(), 0.03);
    }
}

TEST(WelcomeBackdrop, PagesBlendMeshesAndCrossFadePictures)
{
    const QList<BackdropStyle> styles{
        BackdropStyle(GlassIntroBackground::image(picture(Qt::red)), IntroPicture::mark),
        BackdropStyle(GlassIntroBackground::automatic(), IntroPicture::physics),
        BackdropStyle(GlassIntroBackground::image(picture(Qt::green)), IntroPicture::icon)};
    struct Row {
        double page;
        BackdropMesh mesh;
        double opacities[3];
    };
    // Outside the list the mesh stays on the nearest end while the pictures are gone: page 3 is
    // one whole page past the last, so its picture has faded to 0.
    for (const Row &r : {Row{-1, styles[0].mesh(), {0, 0, 0}}, Row{0, styles[0].mesh(), {1, 0, 0}},
                         Row{2, styles[2].mesh(), {0, 0, 1}}, Row{3, styles[2].mesh(), {0, 0, 0}},
                         Row{7, styles[2].mesh(), {0, 0, 0}}}) {
        const WelcomeBackdrop backdrop(styles, r.page, false, false);
        EXPECT_EQ(backdrop.meshAt(), r.mesh) << r.page;
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(backdrop.imageOpacity(i), r.opacities[i]) << r.page << " " << i;
    }
    // Half-way between two pages: points half-way, the pictures half faded, the outgoing one blurring.
    const WelcomeBackdrop half(styles, 0.5, false, false);
    EXPECT_EQ(half.meshAt().points[4], (styles[0].points[4] + styles[1].points[4]) / 2);
    EXPECT_EQ(half.imageOpacity(0), 0.5);
    // Blur follows the distance in pages, 32 for a whole page and no more: page 0 is 0.5 away and
    // gets 16, page 2 is 1.5 away and gets 32, not 48.
    EXPECT_EQ(half.imageBlur(0), 16);
    EXPECT_EQ(half.imageBlur(2), 32);
    for (double page : {-1.0, 0.5, 1.0, 2.5})
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(WelcomeBackdrop(styles, page, true, false).imageBlur(i), 0);

    // With no styles there is nothing to blend, so the ocean palette is the fallback.
    EXPECT_EQ(WelcomeBackdrop({}, 0, false, false).meshAt(),
              (BackdropMesh{WelcomeBackdrop::oceanPoints, WelcomeBackdrop::oceanColors}));
}

TEST(WelcomeBackdrop, ReducedTransparencyPaintsOnlyPlainColours)
{
    const QList<BackdropStyle> styles{
        BackdropStyle(GlassIntroBackground::image(picture(Qt::red)), IntroPicture::mark),
        BackdropStyle(GlassIntroBackground::automatic(), IntroPicture::physics)};
    struct Row {
        QList<BackdropStyle> styles;
        double page;
        QColor colour;
    };
    // A page outside the list takes the first style's plain colour on both sides: page 5 gives
    // styles[0], whereas meshAt() stays on the last style there.
    for (const Row &r : {Row{styles, 1, styles[1].solid}, Row{styles, 0, styles[0].solid},
                         Row{styles, -1, styles[0].solid}, Row{styles, 5, styles[0].solid},
                         Row{{}, 0, WelcomeBackdrop::solid(WelcomeBackdrop::oceanColors)}}) {
        const QImage image = painted(WelcomeBackdrop(r.styles, r.page, false, true));
        EXPECT_TRUE(isUniform(image, r.colour.rgb())) << r.page;
    }
    // Without reduced transparency the picture covers its page, and the mesh shows elsewhere.
    EXPECT_TRUE(isUniform(painted(WelcomeBackdrop(styles, 0, false, false)), QColor(Qt::red).rgb()));
    const QImage mesh = painted(WelcomeBackdrop(styles, 1, false, false));
    EXPECT_FALSE(isUniform(mesh, mesh.pixel(0, 0)));
    EXPECT_NE(mesh.pixel(60, 45), QColor(Qt::red).rgb());
}

// The backdrop's mesh takes its pixels from toRgb(), which finds each byte without a power function: it
// must give toColor()'s bytes everywhere, across the colours the mesh mixes and beyond the gamut, and on
// both sides of every step from one byte to the next.
TEST(OKLab, BytesWithoutPowersAreTheColoursBytes)
{
    // The fixed seed repeats the same colours on each run, so a failure can be reproduced. L spans
    // -0.05 to 1.05 and a and b span -0.4 to 0.4, which reaches past black, white and the sRGB
    // gamut.
    QRandomGenerator random(70);
    for (int i = 0; i < 200000; ++i) {
        const OKLab lab{random.generateDouble() * 1.1 - 0.05, random.generateDouble() * 0.8 - 0.4,
                        random.generateDouble() * 0.8 - 0.4};
        ASSERT_EQ(lab.toRgb(), lab.toColor().rgb()) << lab.L << " " << lab.a << " " << lab.b;
    }
    // Grey near where the byte turns from k - 1 to k: the turn is found on the colour's own bytes (a
    // coarse scan, then halving), and the doubles on either side of it are compared one by one.
    const auto grey = [](double v) { return OKLab::fromLinearSRGB(v, v, v); };
    int differentBytes = 0;
    for (int k = 1; k < 256; ++k) {
        // Rounding to the nearest byte turns to k at (k - 0.5) / 255. For k = 10 that is 0.0373,
        // still on the linear part of the sRGB curve; from k = 11, at 0.0412, the power applies.
        // The inverse is just a first guess for the search.
        const double encoded = (k - 0.5) / 255;
        const double linear = encoded <= 0.04045 ? encoded / 12.92 : std::pow((encoded + 0.055) / 1.055, 2.4);
        double below = linear * 0.99, above = linear * 1.01;
        // The search needs a byte below k at one end and k or more at the other; a k whose bracket
        // fails this is skipped and goes uncounted.
        if (qGreen(grey(below).toColor().rgb()) >= k || qGreen(grey(above).toColor().rgb()) < k)
            continue;
        // Halving keeps that condition, and 80 rounds are more than a double can resolve, so below
        // and above end as neighbours.
        for (int i = 0; i < 80; ++i) {
            const double middle = (below + above) / 2;
            (qGreen(grey(middle).toColor().rgb()) >= k ? above : below) = middle;
        }
        int lowest = 255, highest = 0;
        double v = below;
        // Starts 32 doubles under below and takes 64 samples upward, so sample 32 is below, sample
        // 33 is above and the turn lies inside the window.
        for (int i = 0; i < 32; ++i)
            v = std::nextafter(v, 0.0);
        for (int i = 0; i < 64; ++i, v = std::nextafter(v, 1.0)) {
            const OKLab lab = grey(v);
            ASSERT_EQ(lab.toRgb(), lab.toColor().rgb()) << "byte " << k << " at " << v;
            lowest = std::min(lowest, qGreen(lab.toRgb()));
            highest = std::max(highest, qGreen(lab.toRgb()));
        }
        // The comparison did cross the turn.
        differentBytes += highest > lowest;
    }
    // Guards against a hollow pass: at most 54 of the 255 turns may be skipped or missed.
    EXPECT_GT(differentBytes, 200);
}
