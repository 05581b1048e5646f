#include "TarselMac/Appearance/TarselAppearance.h"
#include "TarselMac/Appearance/AdaptiveRestyle.h"
#include "TarselMac/Appearance/TarselGlassPanel.h"
#include "TarselMac/Appearance/ViewInk.h"

#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QWidget>

#include <gtest/gtest.h>

using namespace TarselMac;

struct PaletteCase {
    const char *name;
    const AdaptiveColor &(*color)();
    QRgb light;
    QRgb dark;
};

void PrintTo(const PaletteCase &c, std::ostream *os)
{
    *os << c.name;
}

class PaletteColours : public ::testing::TestWithParam<PaletteCase> {};

TEST_P(PaletteColours, ResolveToTheirValueForEachAppearance)
{
    const AdaptiveColor &color = GetParam().color();
    EXPECT_EQ(color.resolve(ColorScheme::light), QColor::fromRgb(GetParam().light));
    EXPECT_EQ(color.resolve(ColorScheme::dark), QColor::fromRgb(GetParam().dark));
    // An appearance that is neither light nor dark takes the light value.
    EXPECT_EQ(color.resolve(ColorScheme::unmatched), QColor::fromRgb(GetParam().light));
    EXPECT_EQ(color.resolve(ColorScheme::dark).alpha(), 255);
    EXPECT_EQ(&color, &GetParam().color()) << "made once and shared";
}

INSTANTIATE_TEST_SUITE_P(
    Colours, PaletteColours,
    ::testing::Values(PaletteCase{"accent", TarselAppearance::accent, 0x2F5BEA, 0x7C9BFF},
                      PaletteCase{"accentInk", TarselAppearance::accentInk, 0xFFFFFF, 0x0B1020},
                      PaletteCase{"canvas", TarselAppearance::canvas, 0xEDEDEF, 0x0E0E10},
                      PaletteCase{"panel", TarselAppearance::panel, 0xFFFFFF, 0x18181B},
                      PaletteCase{"raised", TarselAppearance::raised, 0xF2F2F4, 0x27272A},
                      PaletteCase{"userBubble", TarselAppearance::userBubble, 0xEEF2FF, 0x1E2A55},
                      PaletteCase{"selection", TarselAppearance::selection, 0xE8EDFD, 0x23305E},
                      PaletteCase{"border", TarselAppearance::border, 0xE4E4E7, 0x3F3F46},
                      PaletteCase{"secondaryInk", TarselAppearance::secondaryInk, 0x5F5F68, 0xA1A1AA},
                      PaletteCase{"errorInk", TarselAppearance::errorInk, 0xB42318, 0xFF8A7A}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(TarselAppearance, ColoursResolveAgainstTheWindowTheyAreDrawnIn)
{
    QWidget window;
    auto *pane = new QWidget(&window);
    auto *label = new QLabel(pane);

    TarselAppearance::setColorScheme(&window, ColorScheme::dark);
    EXPECT_EQ(TarselAppearance::canvas().resolve(label), QColor(0x0E, 0x0E, 0x10));
    EXPECT_EQ(window.palette().color(QPalette::Window), QColor(0x0E, 0x0E, 0x10));

    // A part set to light shows the light values while the window around it is dark.
    TarselAppearance::setColorScheme(pane, ColorScheme::light);
    EXPECT_EQ(TarselAppearance::canvas().resolve(label), QColor(0xED, 0xED, 0xEF));
    EXPECT_EQ(TarselAppearance::canvas().resolve(&window), QColor(0x0E, 0x0E, 0x10));

    // Changing the window's appearance again takes effect without rebuilding anything.
    TarselAppearance::setColorScheme(&window, ColorScheme::light);
    EXPECT_EQ(TarselAppearance::accent().resolve(&window), QColor(0x2F, 0x5B, 0xEA));
    EXPECT_EQ(TarselAppearance::accentInk().resolve(&window), QColor(Qt::white));
}

namespace {

// The colour of a symbol's most opaque pixel: the ink it was tinted in.
QColor symbolInk(const QLabel *label)
{
    const QImage image = label->pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
    QColor ink(0, 0, 0, 0);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (pixel.alpha() > ink.alpha())
                ink = pixel;
        }
    }
    ink.setAlpha(255);
    return ink;
}

QColor iconInk(const QAbstractButton *button)
{
    QLabel probe;
    probe.setPixmap(button->icon().pixmap(button->iconSize()));
    return symbolInk(&probe);
}

} // namespace

// A symbol is a pixmap tinted once: a live change of the window's appearance must tint it again, while a
// colour that is the same in both appearances (a system orange) stays as it was.
TEST(TarselAppearance, SymbolsAreTintedAgainWhenTheWindowChangesAppearance)
{
    QWidget window;
    TarselAppearance::setColorScheme(&window, ColorScheme::light);
    auto *pane = new QWidget(&window);
    QLabel *secondary = ViewInk::symbolLabel(QStringLiteral("checkmark.circle"),
                                             TarselAppearance::secondaryInk().resolve(&window), 14, pane);
    QLabel *accent = ViewInk::symbolLabel(QStringLiteral("calendar"),
                                          TarselAppearance::accent().resolve(&window), 14, pane);
    QLabel *orange = ViewInk::symbolLabel(QStringLiteral("hand.raised.fill"),
                                          QColor::fromRgba(ViewInk::systemOrange), 14, pane);
    auto *button = new QPushButton(QStringLiteral("Review draft"), pane);
    ViewInk::setSymbol(button, QStringLiteral("calendar"), button->palette().color(QPalette::ButtonText), 14);
    ASSERT_NE(TarselAppearance::secondaryInk().resolve(ColorScheme::light),
              TarselAppearance::secondaryInk().resolve(ColorScheme::dark));
    EXPECT_EQ(symbolInk(secondary), TarselAppearance::secondaryInk().resolve(ColorScheme::light));

    for (const ColorScheme scheme : {ColorScheme::dark, ColorScheme::light}) {
        TarselAppearance::setColorScheme(&window, scheme);
        EXPECT_EQ(symbolInk(secondary), TarselAppearance::secondaryInk().resolve(scheme));
        EXPECT_EQ(symbolInk(accent), TarselAppearance::accent().resolve(scheme));
        EXPECT_EQ(symbolInk(orange), QColor::fromRgba(ViewInk::systemOrange));
        EXPECT_EQ(iconInk(button), scheme == ColorScheme::dark ? QColor(Qt::white) : QColor(Qt::black))
            << "a button's icon in the primary ink follows too";
        EXPECT_EQ(ViewInk::shownSymbol(secondary)->symbol, QStringLiteral("checkmark.circle"));
        EXPECT_EQ(ViewInk::shownSymbol(secondary)->side, 14);
    }
}

// A view writes the palette's colours into its style sheet as "#rrggbb" or, with their alpha, as
// "#aarrggbb"; both are rewritten for the other appearance, see-through primary ink included, and a colour
// that is not the palette's stays as it was.
TEST(AdaptiveRestyle, StyleSheetColoursOfEitherFormFollowTheAppearance)
{
    const struct {
        const char *light;
        const char *dark;
    } cases[] = {
        {"#panel { background: #ffffff; border: 1px solid #e4e4e7; }",
         "#panel { background: #18181b; border: 1px solid #3f3f46; }"},
        {"#panel { background: #ffffffff; border: 1px solid #ffe4e4e7; }",
         "#panel { background: #ff18181b; border: 1px solid #ff3f3f46; }"},
        {"QFrame { background: #0f000000; border: 1px solid #4d000000; }",
         "QFrame { background: #0fffffff; border: 1px solid #4dffffff; }"},
        {"QLabel { color: #ffffff; background: #2f5bea; }",
         "QLabel { color: #0b1020; background: #7c9bff; }"},
        {"QLabel { color: #ff5f5f68; }", "QLabel { color: #ffa1a1aa; }"},
        {"QLabel { color: #ff9500; background: #12345678; }",
         "QLabel { color: #ff9500; background: #12345678; }"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.light);
        EXPECT_EQ(
            AdaptiveRestyle::styleSheet(QString::fromLatin1(c.light), ColorScheme::light, ColorScheme::dark)
                .toStdString(),
            c.dark);
        EXPECT_EQ(
            AdaptiveRestyle::styleSheet(QString::fromLatin1(c.dark), ColorScheme::dark, ColorScheme::light)
                .toStdString(),
            c.light);
    }
}

// A sheet open on the window is a window of its own, to which no palette passes by itself: it changes
// appearance with the window, its text included.
TEST(TarselAppearance, AnOpenSheetChangesAppearanceWithItsWindow)
{
    QWidget window;
    TarselAppearance::setColorScheme(&window, ColorScheme::light);
    auto *sheet = new QDialog(&window);
    auto *label = new QLabel(QStringLiteral("Name"), sheet);
    for (const ColorScheme scheme : {ColorScheme::dark, ColorScheme::light}) {
        TarselAppearance::setColorScheme(&window, scheme);
        const QPalette expected = TarselAppearance::palette(scheme);
        EXPECT_EQ(label->palette().color(QPalette::WindowText), expected.color(QPalette::WindowText));
        EXPECT_EQ(sheet->palette().color(QPalette::Window), expected.color(QPalette::Window));
        EXPECT_EQ(TarselAppearance::colorScheme(label), scheme);
    }
}

// A button whose style sheet leaves its words' colour to the palette (a flat row of a chooser) was polished
// in one appearance: after the window changes appearance its words are drawn in the new one's ink, not the
// one it was first polished with, both ways and again; a colour of its own is kept.
TEST(TarselAppearance, AStyledButtonsWordsTakeTheNewAppearancesInk)
{
    QWidget window;
    auto *pick = new QPushButton(QStringLiteral("Ada"), &window);
    pick->setFlat(true);
    pick->setStyleSheet(QStringLiteral("text-align: left; padding: 4px 2px;"));
    auto *own = new QPushButton(QStringLiteral("Stop"), &window);
    QPalette red = own->palette();
    red.setColor(QPalette::ButtonText, QColor(0xB4, 0x23, 0x18));
    own->setPalette(red);
    own->setStyleSheet(QStringLiteral("border: none;"));
    TarselAppearance::setColorScheme(&window, ColorScheme::light);
    window.show();
    for (const ColorScheme scheme : {ColorScheme::dark, ColorScheme::light, ColorScheme::dark}) {
        TarselAppearance::setColorScheme(&window, scheme);
        const char *name = scheme == ColorScheme::dark ? "dark" : "light";
        EXPECT_EQ(pick->palette().color(QPalette::ButtonText).name().toStdString(),
                  TarselAppearance::palette(scheme).color(QPalette::ButtonText).name().toStdString())
            << name;
        EXPECT_NE(own->palette().color(QPalette::ButtonText).name().toStdString(),
                  TarselAppearance::palette(scheme).color(QPalette::ButtonText).name().toStdString())
            << name << ": the button's own colour was replaced by the window's";
    }
}

TEST(TarselAppearance, AWidgetWithoutAChoiceFollowsItsPalette)
{
    QWidget dark;
    dark.setPalette(TarselAppearance::palette(ColorScheme::dark));
    EXPECT_EQ(TarselAppearance::colorScheme(&dark), ColorScheme::dark);
    QWidget light;
    light.setPalette(TarselAppearance::palette(ColorScheme::light));
    EXPECT_EQ(TarselAppearance::colorScheme(&light), ColorScheme::light);
    EXPECT_EQ(TarselAppearance::colorScheme(nullptr), ColorScheme::unmatched);
    EXPECT_EQ(TarselAppearance::errorInk().resolve(static_cast<const QWidget *>(nullptr)),
              QColor(0xB4, 0x23, 0x18));
}

namespace {

// The panel drawn over a red window, so what shows through is plain to see.
QColor panelOver(ColorScheme scheme, TarselGlassPanel &panel)
{
    TarselAppearance::setColorScheme(&panel, scheme);
    panel.resize(40, 30);
    QImage image(panel.size(), QImage::Format_ARGB32);
    image.fill(QColor(255, 0, 0));
    panel.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image.pixelColor(20, 15);
}

} // namespace

TEST(TarselGlassPanel, LetsTheWindowThroughUnlessTransparencyIsReduced)
{
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        TarselGlassPanel panel(new QWidget);
        const QColor opaquePanel = TarselAppearance::panel().resolve(scheme);

        const QColor glass = panelOver(scheme, panel);
        const double through = 1 - TarselGlassPanel::glassOpacity;
        EXPECT_NEAR(glass.red(), opaquePanel.red() * TarselGlassPanel::glassOpacity + 255 * through, 2);
        EXPECT_NEAR(glass.green(), opaquePanel.green() * TarselGlassPanel::glassOpacity, 2);
        EXPECT_NE(glass, opaquePanel);

        // Turned on while shown, the panel is opaque at once; turned off, the glass comes back.
        panel.setReduceTransparency(true);
        EXPECT_EQ(panelOver(scheme, panel), opaquePanel);
        panel.setReduceTransparency(false);
        EXPECT_EQ(panelOver(scheme, panel), glass);
    }
}

TEST(TarselGlassPanel, HoldsItsContentEdgeToEdge)
{
    auto *content = new QLabel(QStringLiteral("Fleet"));
    TarselGlassPanel panel(content);
    panel.resize(200, 300);
    panel.show();
    EXPECT_EQ(panel.content(), content);
    EXPECT_EQ(content->geometry(), panel.rect());
}
