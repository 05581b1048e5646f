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
