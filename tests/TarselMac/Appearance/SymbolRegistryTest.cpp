#include "TarselMac/Appearance/SymbolRegistry.h"

#include <QImage>
#include <QPixmap>
#include <QSvgRenderer>

#include <gtest/gtest.h>

using namespace TarselMac;

TEST(SymbolRegistry, EverySymbolHasAThemeNameAndADrawingOfItsOwn)
{
    const QStringList names = SymbolRegistry::names();
    EXPECT_GE(names.size(), 20);
    for (const QString &name : names) {
        EXPECT_FALSE(SymbolRegistry::themeIconName(name).isEmpty()) << name.toStdString();
        QSvgRenderer renderer(SymbolRegistry::fallbackSvg(name, Qt::red));
        EXPECT_TRUE(renderer.isValid()) << name.toStdString();
        // The drawing takes the colour it is given and covers some of its square.
        const QImage image = SymbolRegistry::tintedPixmap(name, QColor(255, 0, 0), 32).toImage();
        int red = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                red += pixel.alpha() > 128 && pixel.red() > 200 && pixel.green() < 60;
            }
        EXPECT_GT(red, 10) << name.toStdString();
        EXPECT_FALSE(SymbolRegistry::icon(name, Qt::black).isNull()) << name.toStdString();
    }
}

TEST(SymbolRegistry, UnknownNamesGiveNothing)
{
    EXPECT_FALSE(SymbolRegistry::knows("no.such.symbol"));
    EXPECT_TRUE(SymbolRegistry::fallbackSvg("no.such.symbol", Qt::black).isEmpty());
    EXPECT_TRUE(SymbolRegistry::icon("no.such.symbol", Qt::black).isNull());
}

// A filled symbol's marks are cut out of it: tinted white for the dark appearance, the arrow on the reload
// disk shows what lies behind it (here nothing), not white on white.
TEST(SymbolRegistry, TheMarksOfAFilledSymbolAreCutOutInEveryTint)
{
    for (const QColor &tint : {QColor(Qt::white), QColor(Qt::black), QColor(255, 149, 0)}) {
        const QImage image =
            SymbolRegistry::tintedPixmap(QStringLiteral("arrow.clockwise.circle.fill"), tint, 64)
                .toImage()
                .convertToFormat(QImage::Format_ARGB32);
        int disk = 0;
        int cut = 0;
        // Within the circle of radius 7 (of 16), away from its edge.
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) {
                const double dx = (x + 0.5) / 4 - 8, dy = (y + 0.5) / 4 - 8;
                if (dx * dx + dy * dy > 6 * 6)
                    continue;
                const QColor pixel = image.pixelColor(x, y);
                if (pixel.alpha() > 240 && pixel.rgb() == tint.rgb())
                    ++disk;
                else if (pixel.alpha() < 16)
                    ++cut;
            }
        EXPECT_GT(disk, 500) << tint.name().toStdString();
        EXPECT_GT(cut, 100) << tint.name().toStdString() << ": the arrow is cut out";
    }
}

// A view built often (a code block's Copy button in a reply streaming in) asks for the same tint again and
// again: it is drawn once and kept, per colour, size and pixel ratio.
TEST(SymbolRegistry, ATintIsDrawnOnceAndKeptForItsColourSizeAndRatio)
{
    const QString name = QStringLiteral("doc.on.doc");
    const QPixmap first = SymbolRegistry::tintedPixmap(name, QColor(200, 30, 30), 24, 2.0);
    const QPixmap again = SymbolRegistry::tintedPixmap(name, QColor(200, 30, 30), 24, 2.0);
    EXPECT_EQ(first.cacheKey(), again.cacheKey());
    EXPECT_EQ(first.size(), QSize(48, 48));
    EXPECT_EQ(first.devicePixelRatio(), 2.0);
    struct Other {
        QColor color;
        int side;
        double ratio;
    };
    for (const Other &other : {Other{QColor(30, 30, 200), 24, 2.0}, Other{QColor(200, 30, 30), 16, 2.0},
                               Other{QColor(200, 30, 30), 24, 1.0}}) {
        const QPixmap drawn = SymbolRegistry::tintedPixmap(name, other.color, other.side, other.ratio);
        EXPECT_NE(drawn.cacheKey(), first.cacheKey());
        EXPECT_EQ(drawn.size(), QSize(other.side, other.side) * other.ratio);
        EXPECT_EQ(drawn.devicePixelRatio(), other.ratio);
    }
    // The kept tint is the colour asked for, not another one's.
    const QImage blue = SymbolRegistry::tintedPixmap(name, QColor(30, 30, 200), 24, 2.0).toImage();
    bool sawBlue = false;
    for (int y = 0; y < blue.height(); ++y)
        for (int x = 0; x < blue.width(); ++x)
            if (qAlpha(blue.pixel(x, y)) == 255)
                sawBlue = sawBlue || (qBlue(blue.pixel(x, y)) == 200 && qRed(blue.pixel(x, y)) == 30);
    EXPECT_TRUE(sawBlue);
}
