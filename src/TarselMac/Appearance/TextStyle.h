#pragma once

#include <QFont>

namespace TarselMac {

// The platform's text styles, scaled from the application's body font so they follow the user's font
// size: body is the font as set, the others keep the proportions of the desktop's type ramp.
enum class TextStyle { title2, title3, headline, body, callout, caption, caption2 };

QFont textStyleFont(TextStyle style, const QFont &body);

// How much larger than the 13-pixel body the layouts were drawn against `font` is: 1 at that size or
// below, 2 for a body twice as large. Lengths that hold text (a column, a panel, a minimum window) are
// multiplied by it, so they grow with the user's font and never shrink below their drawn size.
double fontGrowth(const QFont &font);
// `length` grown with `font` (rounded).
int grownWithFont(int length, const QFont &font);
// `pixels` of a font drawn at a pixel size, grown with `font`.
int grownPixelSize(int pixels, const QFont &font);

} // namespace TarselMac
