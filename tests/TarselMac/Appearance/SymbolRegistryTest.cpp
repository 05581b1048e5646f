#include "TarselMac/Appearance/SymbolRegistry.h"

#include <QImage>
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
