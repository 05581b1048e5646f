#include "TarselMac/Appearance/TextStyle.h"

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
    const double base = body.pointSizeF() > 0 ? body.pointSizeF() : 10;
    font.setPointSizeF(base * step.size / 13.0);
    font.setWeight(step.weight);
    return font;
}

} // namespace TarselMac
