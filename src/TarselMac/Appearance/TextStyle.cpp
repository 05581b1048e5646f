/*
 * Fits fonts and pixel lengths to the user's font by two separate rules: a text style scales the
 * body's point size up or down by its step's share of 13, while a length follows the font's
 * measured pixel size and never shrinks.
 */
#include "TarselMac/Appearance/TextStyle.h"

#include <QFontInfo>

#include <algorithm>
#include <cmath>

namespace TarselMac {

QFont textStyleFont(TextStyle style, const QFont &body)
{
    // Sizes of the type ramp against a 13-point body.
    struct Step {
        double size;
        QFont::Weight weight;
    };
    Step step{13, QFont::Normal};
    switch (style) {
    case TextStyle::title2:
        step = {17, QFont::Normal};
        break;
    case TextStyle::title3:
        step = {15, QFont::Normal};
        break;
    case TextStyle::headline:
        step = {13, QFont::Bold};
        break;
    case TextStyle::body:
        break;
    case TextStyle::callout:
        step = {12, QFont::Normal};
        break;
    case TextStyle::caption:
        step = {10, QFont::Normal};
        break;
    case TextStyle::caption2:
        step = {9.5, QFont::Normal};
        break;
    }
    QFont font = body;
    // A font sized in pixels reports -1 points, so 10 stands in. A 10-point body makes title2 10 *
    // 17 / 13, about 13.1 points.
    const double base = body.pointSizeF() > 0 ? body.pointSizeF() : 10;
    font.setPointSizeF(base * step.size / 13.0);
    font.setWeight(step.weight);
    return font;
}

namespace {
// The body the layouts were drawn for: 13 points on the Mac, which is 10 points at 96 dpi here.
constexpr double drawnBodyPixels = 13.0;
} // namespace

double fontGrowth(const QFont &font)
{
    const double pixels = QFontInfo(font).pixelSize();
    return std::max(1.0, pixels / drawnBodyPixels);
}

int grownWithFont(int length, const QFont &font)
{
    // At 16 pixels, 250 becomes 250 * 16 / 13 = 307.7, rounded to 308.
    return int(std::lround(length * fontGrowth(font)));
}

int grownPixelSize(int pixels, const QFont &font)
{
    return std::max(pixels, grownWithFont(pixels, font));
}

} // namespace TarselMac
