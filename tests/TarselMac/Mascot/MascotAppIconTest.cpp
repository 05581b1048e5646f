// The application's icon is the mascot, made from its artwork: the hicolor files shipped in
// packaging/linux/icons are what the artwork draws today (run build/tools/tarsel-icons packaging/linux/icons
// after changing it), and the scalable file draws the same shape as the pixels.
#include "TarselMac/Mascot/MascotAppIcon.h"
#include "../ImageDifference.h"

#include "TarselMac/Mascot/FlowerArtwork.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <gtest/gtest.h>

using namespace TarselMac;

namespace {

const QString iconFolder = QStringLiteral(TARSEL_SOURCE_DIR "/packaging/linux/icons/hicolor");

TEST(MascotAppIcon, shippedFilesAreTheArtworkOfToday)
{
    QFile svg(iconFolder + QStringLiteral("/scalable/apps/com.tarsel.TarselMac.svg"));
    ASSERT_TRUE(svg.open(QIODevice::ReadOnly)) << svg.fileName().toStdString();
    EXPECT_EQ(svg.readAll(), MascotAppIcon::svg());
    for (const int side : MascotAppIcon::pngSides()) {
        const QString path = iconFolder + QStringLiteral("/%1x%1/apps/com.tarsel.TarselMac.png").arg(side);
        const QImage shipped = QImage(path).convertToFormat(QImage::Format_ARGB32);
        ASSERT_FALSE(shipped.isNull()) << path.toStdString();
        ASSERT_EQ(shipped.size(), QSize(side, side));
        EXPECT_LE(largestChannelDifference(shipped, MascotAppIcon::render(side)), 2) << side;
    }
}

TEST(MascotAppIcon, theMascotInItsColourOnATransparentSquare)
{
    const QImage image = MascotAppIcon::render(256);
    // Corners are clear; the middle of the body is the mascot's colour; an eye is the eyes' near-white.
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(image.pixel(255, 255)), 0);
    const QColor body = image.pixelColor(128, 40); // the top lobe
    EXPECT_EQ(body, QColor(QStringLiteral("#f08a24")));
    const QPointF eye = FlowerArtwork::eyes().first() * (256.0 / 224) + QPointF(128, 128);
    EXPECT_GT(image.pixelColor(eye.toPoint()).lightness(), 240);
}

TEST(MascotAppIcon, theScalableIconDrawsThePixelsShape)
{
    QSvgRenderer renderer(MascotAppIcon::svg());
    ASSERT_TRUE(renderer.isValid());
    QImage drawn(128, 128, QImage::Format_ARGB32);
    drawn.fill(Qt::transparent);
    {
        QPainter painter(&drawn);
        renderer.render(&painter);
    }
    const QImage pixels = MascotAppIcon::render(128);
    // Anti-aliasing differs between the two drawers along the edges only.
    int differing = 0;
    for (int y = 0; y < 128; ++y) {
        for (int x = 0; x < 128; ++x) {
            if (std::abs(qAlpha(drawn.pixel(x, y)) - qAlpha(pixels.pixel(x, y))) > 128 ||
                std::abs(qGray(drawn.pixel(x, y)) - qGray(pixels.pixel(x, y))) > 64)
                ++differing;
        }
    }
    EXPECT_LT(differing, 128 * 128 / 100);
}

} // namespace
