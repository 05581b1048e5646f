/*
 * Draws the flower widget into images and checks its pixels: the outline against a second
 * renderer, the colours and opacity, the tilt of the eyes, and the fit to a canvas that is not
 * square. Each test builds a view from a colour name, a busy flag and an eye angle, and passes it
 * to render(), so no window has to be shown. Most positions are given in artwork units around the
 * centre and turned into pixels by pixelAt() or a scale.
 */
#include "TarselMac/Mascot/FlowerView.h"
#include "TarselMac/Mascot/FlowerArtwork.h"

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "support/RequiredTools.h"
#include <cmath>
#include <iostream>

using namespace TarselMac;

namespace {

// At this size one artwork unit is one pixel and the artwork's origin falls on pixel 112, 112.
constexpr int side = 224;

// The image needs clearing first because a new QImage holds undefined pixels. Leaving out the
// window background flag keeps the uncovered area transparent, and the final conversion undoes the
// premultiplied alpha so that colours can be compared directly.
QImage render(FlowerView &view, QSize size)
{
    view.resize(size);
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    view.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image.convertToFormat(QImage::Format_ARGB32);
}

// The pixel under an artwork point on a square canvas of `side` pixels.
QPoint pixelAt(double x, double y)
{
    // For example, the left eye's centre at -15, -2 lands on pixel 97, 110.
    return QPoint(int(std::floor(side / 2.0 + x)), int(std::floor(side / 2.0 + y)));
}

} // namespace

TEST(FlowerView, MatchesAnIndependentRenderingOfTheOutline)
{
    const QString converter = QStandardPaths::findExecutable(QStringLiteral("rsvg-convert"));
    if (converter.isEmpty()) {
        // Where the tools are required a missing converter is a failure; elsewhere the test is
        // only skipped.
        if (TestSupport::toolsMustBePresent())
            FAIL() << "rsvg-convert is missing (librsvg2-bin)";
        GTEST_SKIP() << "rsvg-convert is not installed";
    }
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString svgPath = folder.filePath(QStringLiteral("flower.svg"));
    const QString pngPath = folder.filePath(QStringLiteral("flower.png"));
    QFile svg(svgPath);
    ASSERT_TRUE(svg.open(QIODevice::WriteOnly));
    // The view box puts the artwork's origin in the middle, as the widget does. Black serves for
    // fill and stroke because only alpha is compared.
    svg.write(QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"224\" height=\"224\" "
                             "viewBox=\"-112 -112 224 224\"><path d=\"%1\" fill=\"#000\" stroke=\"#000\" "
                             "stroke-opacity=\"0.85\" stroke-width=\"2\"/></svg>")
                  .arg(FlowerArtwork::bodyPath)
                  .toUtf8());
    // Closing flushes the buffered text; the converter could otherwise read an incomplete file.
    svg.close();
    QProcess process;
    process.start(converter, {QStringLiteral("-w"), QString::number(side), QStringLiteral("-h"),
                              QString::number(side), QStringLiteral("-o"), pngPath, svgPath});
    ASSERT_TRUE(process.waitForFinished(30000));
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    const QImage reference = QImage(pngPath).convertToFormat(QImage::Format_ARGB32);
    // An unreadable picture loads as a null image and is caught here by its size, before any pixel
    // is read.
    ASSERT_EQ(reference.size(), QSize(side, side));

    // A busy flower is fully opaque, so its alpha is comparable with the solid reference; an idle
    // one would reach only 240.
    FlowerView view(QStringLiteral("green"), true, 0);
    const QImage drawn = render(view, QSize(side, side));

    int differing = 0;
    int covered = 0;
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            const int expected = qAlpha(reference.pixel(x, y));
            const int actual = qAlpha(drawn.pixel(x, y));
            covered += expected > 127;
            // The integer division gives 63, so a pixel counts from a difference of 64.
            differing += std::abs(expected - actual) > 255 / 4;
        }
    }
    const double share = double(differing) / (side * side);
    std::cout << "pixels differing in coverage by more than a quarter: " << differing << " of " << side * side
              << " (" << share * 100 << "%)\n";
    ::testing::Test::RecordProperty("differingPixels", differing);
    // The outline covers well over half of its square: two empty images cannot pass.
    EXPECT_GT(covered, side * side / 2);
    // Of 50176 pixels, 501 may differ and 502 fail.
    EXPECT_LT(share, 0.01);
}

struct ColourCase {
    std::optional<QString> colorName;
    bool busy;
    QRgb body;
};

void PrintTo(const ColourCase &c, std::ostream *os)
{
    *os << (c.colorName ? c.colorName->toStdString() : std::string("(no name)"))
        << (c.busy ? " busy" : " idle");
}

class FlowerColours : public ::testing::TestWithParam<ColourCase> {};

TEST_P(FlowerColours, FillsTheBodyInTheTeammateColourAtItsOpacity)
{
    FlowerView view(GetParam().colorName, GetParam().busy, 0);
    const QImage image = render(view, QSize(side, side));
    // This point lies below both eyes, so it shows plain body colour.
    const QRgb body = image.pixel(pixelAt(0, 40));
    // Unpremultiplied, the colour survives the opacity up to rounding.
    EXPECT_NEAR(qRed(body), qRed(GetParam().body), 1);
    EXPECT_NEAR(qGreen(body), qGreen(GetParam().body), 1);
    EXPECT_NEAR(qBlue(body), qBlue(GetParam().body), 1);
    EXPECT_NEAR(qAlpha(body), qAlpha(GetParam().body), 1);
    const QRgb eye = image.pixel(pixelAt(-15, -2));
    EXPECT_NEAR(qRed(eye), 0xF9, 1);
    EXPECT_NEAR(qBlue(eye), 0xF9, 1);
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << "the corners stay clear";
}

// Busy means alpha 255 and idle 240. A missing name and the wrongly cased "Green" both end in the
// fallback orange.
INSTANTIATE_TEST_SUITE_P(
    Views, FlowerColours,
    ::testing::Values(ColourCase{QStringLiteral("green"), true, qRgba(0x00, 0x99, 0x57, 255)},
                      ColourCase{QStringLiteral("green"), false, qRgba(0x00, 0x99, 0x57, 240)},
                      ColourCase{QStringLiteral("Green"), true, qRgba(0xF0, 0x8A, 0x24, 255)},
                      ColourCase{std::nullopt, false, qRgba(0xF0, 0x8A, 0x24, 240)},
                      ColourCase{QStringLiteral("purple"), true, qRgba(0x80, 0x57, 0xC8, 255)}));

TEST(FlowerView, TiltsTheEyesAroundTheirCentres)
{
    const QColor eye(0xF9, 0xF9, 0xF9);
    // 16 units beside the left eye's centre: outside an upright pill, inside one turned on its side.
    const QPoint beside = pixelAt(-15 + 16, -2);
    FlowerView upright(QStringLiteral("blue"), true, 0);
    FlowerView turned(QStringLiteral("blue"), true, 90);
    // A QColor built from a QRgb ignores its alpha, so these comparisons cover the colour only.
    EXPECT_EQ(QColor(render(upright, QSize(side, side)).pixel(beside)), QColor(0x37, 0x7F, 0xE6));
    EXPECT_EQ(QColor(render(turned, QSize(side, side)).pixel(beside)), eye);
}

TEST(FlowerView, FitsTheShorterSideAndStaysCentred)
{
    FlowerView view(QStringLiteral("teal"), true, 0);
    // The height of 112 is the shorter side and halves the scale, which puts the left eye at pixel
    // 216, 55.
    const QImage image = render(view, QSize(448, 224 / 2));
    const double scale = 112.0 / side;
    // The left eye, scaled and centred on the wide canvas.
    EXPECT_EQ(QColor(image.pixel(int(224 - 15 * scale), int(56 - 2 * scale))), QColor(0xF9, 0xF9, 0xF9));
    // Beyond the outline's half width on each side nothing is drawn.
    EXPECT_EQ(qAlpha(image.pixel(int(224 - 100 * scale), 56)), 0);
    EXPECT_EQ(qAlpha(image.pixel(int(224 + 100 * scale), 56)), 0);
    EXPECT_GT(qAlpha(image.pixel(int(224 - 90 * scale), 56)), 0);
    EXPECT_EQ(view.accessibleName(), QStringLiteral("Tarsel Flower mascot"));
}
